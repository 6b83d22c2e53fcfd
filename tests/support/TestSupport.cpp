/*
 * Converts UTF-8 path text to the standard library's paths and back, and builds on this the
 * temporary folder, the whole-file reads and writes and the tree listing that tests use to set up
 * and inspect a case. SetUp stores the folder's name, which At and TearDown then use, so At has no
 * meaning before SetUp has succeeded. Failed set-up steps are reported as test failures, while
 * clean-up and listing ignore filesystem errors.
 */
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

namespace fs = std::filesystem;

namespace testing_support {

fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string TextOf(const fs::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

char Separator() { return static_cast<char>(fs::path::preferred_separator); }

void TempFolderTest::SetUp() {
  std::random_device random;
  for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("brenvoxa-test-" + std::to_string(random()));
    // create_directory returns false when the folder already exists, so a name in use leads to
    // another draw and a test does not share a folder. Other errors throw.
    if (fs::create_directory(candidate)) root_ = TextOf(candidate);
  }
  ASSERT_FALSE(root_.empty()) << "no temporary folder";
  // Let an unprivileged child work beneath it.
  std::error_code ignored;
  fs::permissions(PathOf(root_), fs::perms::all, ignored);
}

void TearDown(const fs::path& root) {
  std::error_code ignored;
  // Make everything removable first (a test may leave read-only items behind); links stay as
  // they are, and so does what they name.
  for (auto it = fs::recursive_directory_iterator(root, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(root, ignored);
}

void TempFolderTest::TearDown() {
  if (!root_.empty()) testing_support::TearDown(PathOf(root_));
}

std::string TempFolderTest::At(const std::string& relative) const {
  std::string path = root_ + Separator() + relative;
  // Replacement starts after the root, which is already in the platform's form; At("t/sub") on
  // Windows ends in \t\sub.
  std::replace(path.begin() + static_cast<std::ptrdiff_t>(root_.size()), path.end(), '/', Separator());
  return path;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed ASSERT returns from this helper only; the calling test goes on with the failure
  // recorded.
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

void WriteFile(const std::string& path, const std::string& text) { WriteFile(path, Bytes(text.begin(), text.end())); }

Bytes ReadFile(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Content(const std::string& path) {
  Bytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

void MakeReadOnly(const std::string& path) {
  std::error_code error;
  fs::permissions(PathOf(path), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove, error);
  ASSERT_FALSE(error) << "cannot make " << path << " read-only";
}

bool Exists(const std::string& path) {
  std::error_code ignored;
  return fs::symlink_status(PathOf(path), ignored).type() > fs::file_type::not_found;
}

void MakeFolders(const std::string& path) { fs::create_directories(PathOf(path)); }

Bytes Negated(const Bytes& bytes) {
  Bytes out(bytes.size());
  // Negation modulo 256: 0x01 gives 0xFF, 0x80 gives itself, and 0 is handled apart because 256
  // does not fit a byte. Negating twice gives the input back.
  for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = bytes[i] == 0 ? 0 : static_cast<std::uint8_t>(256 - bytes[i]);
  return out;
}

std::vector<std::string> ListTree(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  const fs::path top = PathOf(folder);
  for (auto it = fs::recursive_directory_iterator(top, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // A purely textual step, so a link keeps its own name; the generic form has "/" on Windows
    // too.
    std::u8string relative = it->path().lexically_relative(top).generic_u8string();
    names.emplace_back(relative.begin(), relative.end());
  }
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

std::string NameFromWords(std::string_view words) {
  std::string name;
  // A digit also ends the start of a word, so "2nd try" gives 2ndTry, and an apostrophe splits
  // one: "don't" gives DonT. Cases differing only in punctuation or spacing can collide, and
  // GoogleTest refuses duplicate names.
  bool word_start = true;
  for (char c : words) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9')) {
      word_start = true;
      continue;
    }
    name += word_start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    word_start = false;
  }
  return name;
}

}  // namespace testing_support
