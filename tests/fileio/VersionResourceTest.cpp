// ReadFileVersion over small PE images built byte by byte (PeImage.h), and over every way of breaking one.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fileio/VersionResource.h"
#include "tests/fileio/PeImage.h"

namespace {

using namespace testing_support;

// Reads from an exact-size copy, so that the sanitizer sees any read past the end.
std::optional<std::string> Read(const Bytes& bytes) {
  Bytes copy(bytes.begin(), bytes.end());
  // Spare capacity would let a read just past the last byte go unnoticed, as it would still fall
  // inside the allocation.
  copy.shrink_to_fit();
  return fileio::ReadFileVersion(copy.data(), copy.size());
}

TEST(ReadFileVersion, ReadsTheFixedFileVersion) {
  struct Case {
    const char* what;
    Layout layout;
    std::string expected;
  } cases[] = {
      {"PE32", {}, "1.2.3.4"},
      {"PE32+", {.pe32_plus = true, .version = {10, 0, 19041, 1}}, "10.0.19041.1"},
      {"largest words", {.version = {65535, 65535, 65535, 65535}}, "65535.65535.65535.65535"},
      {"zero", {.version = {0, 0, 0, 0}}, "0.0.0.0"},
      {"other types first", {.other_types_first = true}, "1.2.3.4"},
      {"name 1 preferred", {.second_name = true}, "1.2.3.4"},
      {"another name when 1 is missing", {.version_name = 5}, "1.2.3.4"},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(BuildImage(c.layout)), c.expected) << c.what;
}

TEST(ReadFileVersion, NoValueForWhatIsNoImage) {
  EXPECT_EQ(fileio::ReadFileVersion(nullptr, 0), std::nullopt);
  EXPECT_EQ(Read({}), std::nullopt);
  EXPECT_EQ(Read({'M', 'Z'}), std::nullopt);
  EXPECT_EQ(Read(Bytes(4096, 0)), std::nullopt);
  // The text passes the MZ check and is long enough for the four bytes at 0x3C. These spell
  // "some", read as 0x656D6F73, an offset far beyond its 75 bytes.
  std::string text = "MZ this is only text, long enough to have an e_lfanew field somewhere in it";
  EXPECT_EQ(Read(Bytes(text.begin(), text.end())), std::nullopt);
}

TEST(ReadFileVersion, NoValueForABrokenImage) {
  Offsets at;
  const Bytes valid = BuildImage({}, &at);
  // The unbroken image must be readable first, or every case below would pass for the wrong
  // reason.
  ASSERT_EQ(Read(valid), "1.2.3.4");
  // Each row overwrites one field. A few values sit right at a limit: the resource directory is
  // entry 2, so a count of 2 just excludes it, and the fixed info ends 40 + 52 = 92 bytes into the
  // block, so a length of 80 cuts it short. In directory entries the top bit marks a subdirectory;
  // 0x40 without it is a leaf.
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
    int width;  // 2 or 4 bytes
  } cases[] = {
      {"no MZ", 0, 0x4D5A, 2},
      {"e_lfanew beyond the end", 0x3C, 0xFFFFFFF0, 4},
      {"e_lfanew at the end", 0x3C, static_cast<std::uint32_t>(valid.size() - 2), 4},
      {"no PE signature", at.pe, 0x00004551, 4},
      {"unknown optional header", at.optional_header, 0x107, 2},
      {"too few data directories", at.directory_count, 2, 4},
      {"optional header too small for the resource directory", at.pe + 4 + 16, 96 + 16, 2},
      {"no resource directory", at.resource_directory, 0, 4},
      {"resource directory in no section", at.resource_directory, 0x9000, 4},
      {"no sections", at.pe + 4 + 2, 0, 2},
      {"section table beyond the end", at.pe + 4 + 2, 0xFFFF, 2},
      {"resource section's file offset beyond the end", at.section_table + 40 + 20, 0xFFFFFFF0, 4},
      {"no version type", at.type_entry, 3, 4},
      {"version type not a subdirectory", at.type_entry + 4, 0x40, 4},
      {"version type beyond the section", at.type_entry + 4, 0xFFFFFFFF, 4},
      {"names count beyond the section", at.resources + 0x40 + 12, 0xFFFF, 2},
      {"name not a subdirectory", at.name_entry + 4, 0x80, 4},
      {"language leads to a subdirectory", at.language_entry + 4, 0x80000080, 4},
      {"language leads to itself", at.language_entry + 4, 0x80, 4},
      {"data beyond the section", at.data_entry, kResourceRva + 0x1000, 4},
      {"data in no section", at.data_entry, 0x10, 4},
      {"data longer than the section", at.data_entry + 4, 0xFFFFFFFF, 4},
      {"data shorter than the block", at.data_entry + 4, 60, 4},
      {"block longer than its data", at.block, 200, 2},
      {"block shorter than the fixed info", at.block, 80, 2},
      {"value too short", at.block + 2, 40, 2},
      {"wrong key", at.block + 6, 'W', 2},
      {"key not terminated", at.block + 6 + 2 * 15, 'X', 2},
      {"wrong fixed signature", at.fixed, 0xFEEF04BE, 4},
  };
  for (const auto& c : cases) {
    // A fresh copy per case keeps the faults from adding up, so each refusal is due to a single
    // field.
    Bytes broken = valid;
    if (c.width == 2) Put16(broken, c.offset, static_cast<std::uint16_t>(c.value));
    else Put32(broken, c.offset, c.value);
    // Put16 and Put32 enlarge the vector when the offset lies past its end. An unchanged size
    // shows that the case altered an existing field.
    ASSERT_EQ(broken.size(), valid.size()) << c.what;
    EXPECT_EQ(Read(broken), std::nullopt) << c.what;
  }
}

TEST(ReadFileVersion, EveryTruncationYieldsNoValue) {
  // The two formats place the data directories at different offsets, so each needs its own run
  // over all lengths.
  for (bool pe32_plus : {false, true}) {
    const Bytes valid = BuildImage({.pe32_plus = pe32_plus});
    ASSERT_TRUE(Read(valid));
    // The loop stops one short of the full size, because the complete image is valid and does
    // yield a version.
    for (std::size_t length = 0; length < valid.size(); ++length) {
      EXPECT_EQ(Read(Bytes(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length))), std::nullopt)
          << "cut at " << length;
    }
  }
}

TEST(ReadFileVersion, AnyByteSetToAnExtremeIsReadSafely) {
  // Both options are on so that the additional type and name entries are among the bytes changed.
  const Bytes valid = BuildImage({.other_types_first = true, .second_name = true});
  for (std::size_t at = 0; at < valid.size(); ++at) {
    // All bits clear, all but the top bit, the top bit alone, and all bits set: these push counts,
    // sizes and offsets to their limits and flip the subdirectory flag.
    for (std::uint8_t value : {0x00, 0x7F, 0x80, 0xFF}) {
      Bytes changed = valid;
      changed[at] = value;
      auto version = Read(changed);  // the sanitizer build checks every read
      // Either outcome is allowed, since many bytes, such as the filler of the code section, have
      // no bearing on the version. A value that is returned must at least not be empty.
      if (version) {
        EXPECT_FALSE(version->empty());
      }
    }
  }
}

}  // namespace
