// The lower file API on Windows (run under Wine): the path-text rules, folders held open,
// sources read and outputs that replace in one step, read-only outputs, identities and the
// temporary files of killed and live runs.
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/windows/WindowsHeader.h"
#include "files/FileAccess.h"
#include "files/PathText.h"
#include "tests/support/TestSupport.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// --- The path-text rules: the text alone, never the file system.

struct PathCase {
  std::string path;
  std::size_t root;
  std::string trimmed, last, folder;
};

TEST(PathTextWindows, RootsSeparatorsAndComponents) {
  const PathCase cases[] = {
      {"C:\\", 3, "C:\\", "", "C:\\"},
      {"C:/", 3, "C:/", "", "C:/"},
      {"C:", 2, "C:", "", "C:"},
      {"c:\\a\\b\\", 3, "c:\\a\\b", "", "c:\\a\\b\\"},
      {"C:/a/b.txt", 3, "C:/a/b.txt", "b.txt", "C:/a/"},
      {"C:\\a/b", 3, "C:\\a/b", "b", "C:\\a/"},
      {"C:name", 2, "C:name", "name", "C:"},
      {"\\\\server\\share\\", 15, "\\\\server\\share\\", "", "\\\\server\\share\\"},
      {"\\\\server\\share", 14, "\\\\server\\share", "", "\\\\server\\share"},
      {"//server/share/a/", 15, "//server/share/a", "", "//server/share/a/"},
      {"\\\\server\\share\\dir\\f", 15, "\\\\server\\share\\dir\\f", "f", "\\\\server\\share\\dir\\"},
      {"\\\\?\\C:\\long\\x", 7, "\\\\?\\C:\\long\\x", "x", "\\\\?\\C:\\long\\"},
      {"\\\\?\\UNC\\server\\share\\x", 21, "\\\\?\\UNC\\server\\share\\x", "x", "\\\\?\\UNC\\server\\share\\"},
      {"\\", 1, "\\", "", "\\"},
      {"\\a\\", 1, "\\a", "", "\\a\\"},
      {"a\\b", 0, "a\\b", "b", "a\\"},
      {"name", 0, "name", "name", ""},
      {"", 0, "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(files::RootLength(c.path), c.root) << c.path;
    EXPECT_EQ(files::WithoutTrailingSeparators(c.path), c.trimmed) << c.path;
    EXPECT_EQ(files::LastComponent(c.path), c.last) << c.path;
    EXPECT_EQ(files::FolderPart(c.path), c.folder) << c.path;
  }
  EXPECT_TRUE(files::IsSeparator('/'));
  EXPECT_TRUE(files::IsSeparator('\\'));
  EXPECT_EQ(files::PreferredSeparator(), '\\');
  EXPECT_EQ(files::JoinPath("C:\\a", "b"), "C:\\a\\b");
  EXPECT_EQ(files::JoinPath("C:/a/", "b"), "C:/a/b");
  EXPECT_EQ(files::JoinPath("\\\\server\\share", "b"), "\\\\server\\share\\b");
  EXPECT_EQ(files::JoinPath("", "b"), "b");
  EXPECT_EQ(files::JoinPath("C:\\a\\", "\\b"), "C:\\a\\b");
  EXPECT_EQ(files::WithTrailingSeparator("C:\\a\\\\"), "C:\\a\\");
  EXPECT_EQ(files::WithTrailingSeparator("C:/a"), "C:/a\\");
  EXPECT_EQ(files::WithTrailingSeparator("C:\\"), "C:\\");
  EXPECT_EQ(files::WithTrailingSeparator("C:"), "C:");  // the current folder of drive C: "C:name" is in it
  EXPECT_EQ(files::WithTrailingSeparator("\\\\server\\share"), "\\\\server\\share\\");
  EXPECT_EQ(files::WithTrailingSeparator(""), "");
}

// --- The lower file API.

class FileAccessWindows : public TempFolderTest {};

TEST_F(FileAccessWindows, ConvertsThroughAnOpenFolder) {
  MakeFolders(At("sub"));
  WriteFile(At("a.txt"), "abc");
  std::error_code error;
  auto folder = files::OpenFolder::Open(Root() + "/", error);
  ASSERT_FALSE(error) << files::ErrorText(error);
  auto entries = folder.List(error);
  ASSERT_FALSE(error);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "a.txt");
  EXPECT_EQ(entries[0].type, files::EntryType::File);
  EXPECT_EQ(entries[1].name, "sub");
  EXPECT_EQ(entries[1].type, files::EntryType::Folder);
  EXPECT_TRUE(folder.Writable(error));
  EXPECT_FALSE(error);

  auto source = files::SourceFile::Open(folder, "a.txt", error);
  ASSERT_FALSE(error);
  EXPECT_EQ(source.Identity().size, 3);
  auto output = files::OutputFile::Create(folder, "!a.txt", source, error);
  ASSERT_FALSE(error);
  files::Byte buffer[16];
  std::size_t got = source.Read(buffer, sizeof buffer, error);
  ASSERT_EQ(got, 3u);
  EXPECT_EQ(source.Read(buffer + got, sizeof buffer - got, error), 0u);
  output.Write(buffer, got, error);
  ASSERT_FALSE(error);
  EXPECT_EQ(ListTree(Root()).size(), 3u);  // the temporary file, not yet the output
  EXPECT_EQ(output.Keep(error), files::KeepResult::Kept);
  ASSERT_FALSE(error);
  EXPECT_EQ(Content(At("!a.txt")), "abc");
  EXPECT_EQ(source.IdentityNow(error), source.Identity());
  EXPECT_EQ(ListTree(Root()), (std::vector<std::string>{"!a.txt", "a.txt", "sub"}));

  auto sub = folder.OpenSubfolder("sub", error);
  EXPECT_FALSE(error);
  EXPECT_TRUE(sub);
  folder.OpenSubfolder("a.txt", error);
  EXPECT_TRUE(error);
  files::SourceFile::Open(folder, "sub", error);
  EXPECT_TRUE(error);
  files::SourceFile::Open(folder, "missing", error);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(files::ErrorText(error).empty());
  files::OpenFolder::Open(At("missing"), error);
  EXPECT_TRUE(error);
}

TEST_F(FileAccessWindows, AReadOnlyOutputIsKeptAndTheTemporaryFileGoes) {
  WriteFile(At("a.txt"), "new");
  WriteFile(At("!a.txt"), "old");
  MakeReadOnly(At("!a.txt"));
  MakeFolders(At("!b.txt"));
  std::error_code error;
  auto folder = files::OpenFolder::Open(Root(), error);
  EXPECT_EQ(folder.CheckOutput("!a.txt", error), files::OutputState::ReadOnly);
  EXPECT_EQ(folder.CheckOutput("!b.txt", error), files::OutputState::Folder);
  EXPECT_EQ(folder.CheckOutput("none", error), files::OutputState::Replaceable);
  EXPECT_EQ(folder.CheckOutput(std::string(300, 'n'), error), files::OutputState::NameTooLong);
  auto source = files::SourceFile::Open(folder, "a.txt", error);
  for (const char* name : {"!a.txt", "!b.txt"}) {
    auto output = files::OutputFile::Create(folder, name, source, error);
    ASSERT_FALSE(error);
    output.Write(reinterpret_cast<const files::Byte*>("new"), 3, error);
    EXPECT_NE(output.Keep(error), files::KeepResult::Kept) << name;
  }
  EXPECT_EQ(Content(At("!a.txt")), "old");
  {
    auto discarded = files::OutputFile::Create(folder, "c.txt", source, error);
    ASSERT_FALSE(error);
  }
  EXPECT_EQ(ListTree(Root()), (std::vector<std::string>{"!a.txt", "!b.txt", "a.txt"}));
}

TEST_F(FileAccessWindows, TheOutputOfAReadOnlySourceIsReadOnly) {
  WriteFile(At("a.txt"), "abc");
  MakeReadOnly(At("a.txt"));
  std::error_code error;
  auto folder = files::OpenFolder::Open(Root(), error);
  auto source = files::SourceFile::Open(folder, "a.txt", error);
  auto output = files::OutputFile::Create(folder, "!a.txt", source, error);
  output.Write(reinterpret_cast<const files::Byte*>("abc"), 3, error);
  ASSERT_FALSE(error);
  EXPECT_EQ(output.Keep(error), files::KeepResult::Kept);
  EXPECT_EQ(Content(At("!a.txt")), "abc");
  EXPECT_NE(::GetFileAttributesW(fs::path(At("!a.txt")).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

// A writer may set the modification time back after rewriting a file in place; the change time
// it cannot, so the source's identity tells the rewrite all the same.
TEST_F(FileAccessWindows, ARewriteWithTheModificationTimeSetBackChangesTheIdentity) {
  WriteFile(At("a.txt"), "abc");
  std::error_code error;
  auto folder = files::OpenFolder::Open(Root(), error);
  auto source = files::SourceFile::Open(folder, "a.txt", error);
  ASSERT_FALSE(error);
  std::this_thread::sleep_for(std::chrono::milliseconds(25));  // past the clock's tick
  HANDLE file =
      ::CreateFileW(fs::path(At("a.txt")).c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME written{};
  DWORD wrote = 0;
  EXPECT_TRUE(::GetFileTime(file, nullptr, nullptr, &written));
  EXPECT_TRUE(::WriteFile(file, "xyz", 3, &wrote, nullptr));
  EXPECT_TRUE(::SetFileTime(file, nullptr, nullptr, &written));
  ::CloseHandle(file);
  files::FileIdentity now = source.IdentityNow(error);
  ASSERT_FALSE(error);
  EXPECT_EQ(now.modified_nanoseconds, source.Identity().modified_nanoseconds);
  EXPECT_NE(now, source.Identity());
}

// A live run holds its temporary file so that no one else may open it for deletion: a later walk
// removes what a killed run left (read-only too) and never a live run's.
TEST_F(FileAccessWindows, ALeftoverGoesAndALiveRunsTemporaryFileStays) {
  WriteFile(At("a.txt"), "abc");
  WriteFile(At(".brenvoxa-0badf00d.tmp"), "left by a killed run");
  WriteFile(At(".brenvoxa-0000beef.tmp"), "read-only, left too");
  MakeReadOnly(At(".brenvoxa-0000beef.tmp"));
  std::error_code error;
  auto folder = files::OpenFolder::Open(Root(), error);
  auto source = files::SourceFile::Open(folder, "a.txt", error);
  auto output = files::OutputFile::Create(folder, "!a.txt", source, error);
  ASSERT_FALSE(error);
  output.Write(reinterpret_cast<const files::Byte*>("abc"), 3, error);
  auto temporaries = [&] {
    std::vector<std::string> names;
    for (const auto& name : ListTree(Root())) {
      if (files::IsTemporaryName(name)) names.push_back(name);
    }
    return names;
  };
  const auto before = temporaries();
  ASSERT_EQ(before.size(), 3u);
  for (const auto& name : before) folder.RemoveLeftover(name);
  EXPECT_EQ(temporaries().size(), 1u);  // the live one, which Keep() then renames
  EXPECT_EQ(output.Keep(error), files::KeepResult::Kept);
  EXPECT_EQ(ListTree(Root()), (std::vector<std::string>{"!a.txt", "a.txt"}));
  EXPECT_EQ(Content(At("!a.txt")), "abc");
}

TEST_F(FileAccessWindows, AFolderHeldOpenCannotBeRenamed) {
  MakeFolders(At("held"));
  std::error_code error;
  auto folder = files::OpenFolder::Open(At("held"), error);
  ASSERT_FALSE(error);
  EXPECT_FALSE(::MoveFileExW(fs::path(At("held")).c_str(), fs::path(At("moved")).c_str(), 0));
  EXPECT_TRUE(Exists(At("held")));
}

}  // namespace
