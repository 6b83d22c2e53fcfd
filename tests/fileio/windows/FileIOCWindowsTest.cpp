// The file utility class on Windows (run under Wine): its path rules, drive roots, both
// separators, Japanese names, names that Win32's path parsing would rewrite, read-only files, names
// that differ only in case, long paths, drives, special folders and the automation objects.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "fileio/Automation.h"
#include "fileio/FileIOC.h"
#include "fileio/FileSystemObject.h"
#include "base/windows/WindowsHeader.h"
#include "tests/support/TestSupport.h"

using fileio::False;
using fileio::FileIOC;
using fileio::True;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// The bytes of the text without a terminator, so ArrayOf("abc") holds exactly 3 bytes and a file
// made from it is 3 long.
fileio::ByteArray ArrayOf(const std::string& text) { return fileio::ByteArray(text.begin(), text.end()); }

// Unlike LastComponent, which gives "" for a path ending in a separator, GetFileName looks past
// it: "C:/a/b/" is named "b". A bare root has neither a name nor a parent, and a parent keeps the
// separators it was given.
TEST(FileIOCPathsWindows, SplitsPathsByTheRulesOfWindows) {
  struct Case {
    std::string path, name, base, extension, drive, parent;
  } cases[] = {
      {"C:\\a\\b.txt", "b.txt", "b", "txt", "C:", "C:\\a"},
      {"C:/a/b/", "b", "b", "", "C:", "C:/a"},
      {"C:\\", "", "", "", "C:", ""},
      {"C:\\a\\b.tar.gz", "b.tar.gz", "b.tar", "gz", "C:", "C:\\a"},
      {"C:\\a\\b", "b", "b", "", "C:", "C:\\a"},
      {"C:\\a", "a", "a", "", "C:", "C:\\"},
      {"\\\\server\\share\\a", "a", "a", "", "\\\\server\\share", "\\\\server\\share\\"},
      {"a\\b", "b", "b", "", "", "a"},
      {"b", "b", "b", "", "", ""},
  };
  FileIOC io;
  for (const auto& c : cases) {
    EXPECT_EQ(io.GetFileName(c.path), c.name) << c.path;
    // Only the last dot divides the name: "b.tar.gz" gives the base "b.tar" and the extension
    // "gz".
    EXPECT_EQ(io.GetBaseName(c.path), c.base) << c.path;
    EXPECT_EQ(io.GetExtensionName(c.path), c.extension) << c.path;
    EXPECT_EQ(io.GetDriveName(c.path), c.drive) << c.path;
    EXPECT_EQ(io.GetParentFolderName(c.path), c.parent) << c.path;
  }
  struct Joined {
    std::string path, name, joined;
  } joins[] = {{"C:\\a", "b", "C:\\a\\b"}, {"C:\\a\\", "\\b", "C:\\a\\b"}};
  // BuildPath leaves one separator at the seam even when both sides bring their own: "C:\a\" and
  // "\b" give "C:\a\b".
  for (const auto& c : joins) EXPECT_EQ(io.BuildPath(c.path, c.name), c.joined) << c.path << " + " << c.name;
  struct Absolute {
    std::string path, absolute;
  } absolutes[] = {{"C:\\a\\.\\b\\..\\c\\", "C:\\a\\c"}, {"C:/a/b", "C:\\a\\b"}, {"C:\\", "C:\\"}};
  // In the first row "." is dropped, ".." cancels "b", and the closing backslash goes, which
  // leaves "C:\a\c". Forward slashes become backslashes, and only a root keeps its final
  // separator.
  for (const auto& c : absolutes) EXPECT_EQ(io.GetAbsolutePathName(c.path), c.absolute) << c.path;
}

// --- Drive roots and both separators, on the real drives.

TEST(FileIOCDrivesWindows, DriveRootsKeepTheirSeparator) {
  FileIOC io;
  for (const char* root : {"C:\\", "C:/", "c:\\"}) {
    EXPECT_EQ(io.FolderExists(root), True) << root;
    EXPECT_EQ(io.DriveExists(root), True) << root;
    EXPECT_EQ(io.FileExists(root), False) << root;
  }
  // A drive may be given as a letter, a letter with a colon, or a root. A path below the root is
  // no drive, even where that folder exists.
  EXPECT_EQ(io.DriveExists("C:"), True);
  EXPECT_EQ(io.DriveExists("C"), True);
  EXPECT_EQ(io.DriveExists("C:\\windows"), False);
  // The root of a drive is never removed (without the rule, "C:\" would become "C:", the current
  // folder of drive C).
  EXPECT_EQ(io.DeleteFolder("C:\\"), False);
  // Looks below the root as well, because the answer False alone would not show that nothing had
  // been removed on the way to it.
  EXPECT_EQ(io.FolderExists("C:\\windows"), True);

  auto drives = io.GetDrives();
  // ASSERT rather than EXPECT, here and for the drive below: the lines after it dereference the
  // result, so the test has to stop on an empty one.
  ASSERT_TRUE(drives);
  auto c = drives->Item("C:");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->RootFolder()->Path(), "C:\\");
  EXPECT_GT(c->TotalSize(), 0);
  EXPECT_GE(c->TotalSize(), c->FreeSpace());
  EXPECT_FALSE(c->FileSystem().empty());
  // A lower-case letter and a forward slash are accepted, and a name that is no drive gives an
  // empty object rather than an exception.
  EXPECT_TRUE(io.GetDrive("c:/"));
  EXPECT_FALSE(io.GetDrive("no drive"));
}

TEST(FileIOCFoldersWindows, WindowsSystemAndTemporaryFolders) {
  FileIOC io;
  // The comparison is exact, case included, although Windows itself ignores case in paths. The two
  // lines therefore hold only where the system reports its folders in this spelling.
  EXPECT_EQ(io.GetWindowsFolder(), "C:\\windows");
  EXPECT_EQ(io.GetSystemFolder(), "C:\\windows\\system32");
  std::string temporary = io.GetTempFolder();
  // Has to stop the test when it fails, since back() on an empty string is undefined.
  ASSERT_FALSE(temporary.empty());
  EXPECT_NE(temporary.back(), '\\');
  EXPECT_EQ(io.FolderExists(temporary), True);
}

class FileIOCWindows : public TempFolderTest {
 protected:
  // GoogleTest builds a new fixture for each test, so no state of this object passes from one test
  // to the next.
  FileIOC io;
};

TEST_F(FileIOCWindows, BothSeparatorsNameTheSameItems) {
  MakeFolders(At("a/b"));
  WriteFile(At("a/b/c.txt"), "x");
  std::string forward = Root() + "/a/b/c.txt";
  EXPECT_EQ(io.FileExists(forward), True);
  EXPECT_EQ(io.FolderExists(Root() + "/a/b/"), True);
  EXPECT_EQ(io.FolderExists(Root() + "\\a/b\\"), True);
  // Handed back as full paths with the platform's separator.
  fileio::TextArray r;
  // The count is returned and the paths go into r. The True asks for the folders below as well:
  // c.txt lies one level under the folder named.
  EXPECT_EQ(io.EnumFile(Root() + "/a/", r, True), 1);
  EXPECT_EQ(r, fileio::TextArray{At("a/b/c.txt")});
  auto folder = io.GetFolder(Root() + "/a/./b/");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->Path(), At("a/b"));
  EXPECT_EQ(io.DeleteFolder(Root() + "/a/"), True);
  EXPECT_FALSE(Exists(At("a")));
}

// Another program may hold a file or folder open and share it with no one: it is there all the
// same, as the attributes say.
TEST_F(FileIOCWindows, AnItemHeldOpenWithoutSharingStillExists) {
  WriteFile(At("held.txt"), "h");
  MakeFolders(At("held"));
  for (const auto& [path, file] : {std::pair{At("held.txt"), True}, std::pair{At("held"), False}}) {
    HANDLE held = ::CreateFileW(PathOf(path).wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << path;
    EXPECT_EQ(io.FileExists(path), file) << path;
    EXPECT_EQ(io.FolderExists(path), file == True ? False : True) << path;
    ::CloseHandle(held);
  }
}

TEST_F(FileIOCWindows, JapaneseNamesWhateverTheCodePage) {
  const std::string folder = At("日本語のフォルダ");
  const std::string file = folder + "\\データ.txt";
  ASSERT_EQ(io.CreateFolder(folder), True);
  ASSERT_EQ(io.WriteFileText(file, "内容"), True);
  EXPECT_EQ(Content(file), "内容");  // written where the host sees the same name
  EXPECT_EQ(io.FileExists(file), True);
  EXPECT_EQ(io.ReadFileText(file), "内容");
  // The length is in bytes, not characters: the two characters take three bytes each in UTF-8, and
  // nothing such as a byte order mark is added.
  EXPECT_EQ(io.GetFileLen(file), 6);
  fileio::TextArray r;
  EXPECT_EQ(io.EnumFile(Root(), r, True), 1);
  EXPECT_EQ(r, fileio::TextArray{file});
  auto object = io.GetFile(file);
  ASSERT_TRUE(object);
  EXPECT_EQ(object->Name(), "データ.txt");
  EXPECT_EQ(io.CopyFile(file, folder + "\\コピー.txt"), True);
  EXPECT_EQ(Content(folder + "\\コピー.txt"), "内容");
  EXPECT_NE(io.GetLastWriteTime(file), 0);
  EXPECT_EQ(io.DeleteFolder(folder), True);
  EXPECT_FALSE(Exists(folder));
}

TEST_F(FileIOCWindows, ReadOnlyFilesAreLeftAloneUnlessForced) {
  WriteFile(At("ro.txt"), "old");
  MakeReadOnly(At("ro.txt"));
  // 0x1 is the read-only bit of the Windows attributes.
  EXPECT_EQ(io.GetFileAttributes(At("ro.txt")) & 0x1, 0x1);
  EXPECT_EQ(io.WriteFileBin(At("ro.txt"), ArrayOf("new")), False);
  EXPECT_EQ(io.CreateFile(At("ro.txt")), False);
  EXPECT_EQ(io.DeleteFile(At("ro.txt")), False);
  EXPECT_EQ(io.FileWritable(At("ro.txt")), False);
  WriteFile(At("source.txt"), "new");
  EXPECT_EQ(io.CopyFile(At("source.txt"), At("ro.txt")), False);
  // Read once after all the refused calls, so a change made by any one of them would show here.
  EXPECT_EQ(Content(At("ro.txt")), "old");
  // The second argument forces the deletion, which is what lets a read-only file go.
  EXPECT_EQ(io.DeleteFile(At("ro.txt"), True), True);
  EXPECT_FALSE(Exists(At("ro.txt")));

  MakeFolders(At("tree/sub"));
  WriteFile(At("tree/sub/ro.txt"), "x");
  MakeReadOnly(At("tree/sub/ro.txt"));
  // One read-only file two levels down is enough for the whole call to answer False. The same tree
  // goes once the deletion is forced.
  EXPECT_EQ(io.DeleteFolder(At("tree")), False);
  EXPECT_TRUE(Exists(At("tree/sub/ro.txt")));
  EXPECT_EQ(io.DeleteFolder(At("tree"), True), True);
  EXPECT_FALSE(Exists(At("tree")));
}

// The file-system object fails with the numbers of Windows' own: a missing file is
// ERROR_FILE_NOT_FOUND, a missing folder ERROR_PATH_NOT_FOUND, a file where a folder is asked for
// ERROR_DIRECTORY; a failure inside a tree ends the walk with the number of that failure.
TEST_F(FileIOCWindows, TheFileSystemObjectFailsWithTheNumbersOfWindows) {
  MakeFolders(At("tree/sub"));
  WriteFile(At("tree/a.txt"), "a");
  WriteFile(At("tree/sub/b.txt"), "b");
  MakeFolders(At("into/tree/sub"));
  WriteFile(At("into/tree/sub/b.txt"), "old");
  MakeReadOnly(At("into/tree/sub/b.txt"));
  auto object = fileio::CreateFileSystemObject();
  const struct {
    const char* what;
    std::function<void()> call;
    DWORD code;
  } cases[] = {
      {"a missing file copied", [&] { object->CopyFile(At("missing"), At("x"), false); }, ERROR_FILE_NOT_FOUND},
      {"a missing folder copied", [&] { object->CopyFolder(At("missing"), At("x"), false); }, ERROR_PATH_NOT_FOUND},
      {"a missing folder deleted", [&] { object->DeleteFolder(At("missing"), false); }, ERROR_PATH_NOT_FOUND},
      {"a file deleted as a folder", [&] { object->DeleteFolder(At("tree/a.txt"), false); }, ERROR_DIRECTORY},
      {"a folder copied as a file", [&] { object->CopyFile(At("tree"), At("x"), false); }, ERROR_ACCESS_DENIED},
      {"a file copied onto one", [&] { object->CopyFile(At("tree/a.txt"), At("tree/sub/b.txt"), false); },
       ERROR_FILE_EXISTS},
      {"a folder copied into itself", [&] { object->CopyFolder(At("tree"), At("tree/sub/x"), true); },
       ERROR_INVALID_PARAMETER},
      {"a tree deleted with a read-only file in it", [&] { object->DeleteFolder(At("into"), false); },
       ERROR_ACCESS_DENIED},
      {"a tree copied over a read-only file", [&] { object->CopyFolder(At("tree"), At("into/tree"), true); },
       ERROR_ACCESS_DENIED},
  };
  for (const auto& failing : cases) {
    SCOPED_TRACE(failing.what);
    DWORD raised = ERROR_SUCCESS;
    try {
      failing.call();
    } catch (const fileio::PlatformError& error) {
      raised = static_cast<DWORD>(error.code());
    }
    EXPECT_EQ(raised, failing.code);
  }
  EXPECT_FALSE(Exists(At("x")));
  EXPECT_FALSE(Exists(At("tree/sub/x")));
  EXPECT_EQ(Content(At("tree/sub/b.txt")), "b");
  EXPECT_EQ(Content(At("into/tree/sub/b.txt")), "old");
  EXPECT_EQ(Content(At("into/tree/a.txt")), "a");  // copied before the walk met the read-only file
  EXPECT_EQ(io.DeleteFolder(At("into"), True), True);
}

// A file moved to another drive goes whole or not at all: with its modification time and
// read-only attribute, a read-only one too (as a rename on one drive moves it); a source that
// cannot be removed (held open without leave to delete it) stays, with no copy beside it. Under
// Wine, Z:\dev\shm is the host's tmpfs, another file system than the prefix's.
TEST_F(FileIOCWindows, AFileMovesToAnotherDriveWholeOrNotAtAll) {
  const std::string other = "Z:\\dev\\shm\\" + TextOf(PathOf(Root()).filename());
  if (io.CreateFolder(other) != True) GTEST_SKIP() << "no second file system at " << other;
  struct Cleanup {
    std::string folder;
    ~Cleanup() { FileIOC().DeleteFolder(folder, True); }
  } cleanup{other};
  WriteFile(At("a.txt"), "a");
  const auto long_ago = fs::last_write_time(PathOf(At("a.txt"))) - std::chrono::hours(24 * 400);
  fs::last_write_time(PathOf(At("a.txt")), long_ago);
  WriteFile(At("ro.txt"), "r");
  MakeReadOnly(At("ro.txt"));
  WriteFile(At("held.txt"), "h");

  EXPECT_EQ(io.MoveFile(At("a.txt"), other + "\\a.txt"), True);
  EXPECT_FALSE(Exists(At("a.txt")));
  EXPECT_EQ(Content(other + "\\a.txt"), "a");
  EXPECT_EQ(fs::last_write_time(PathOf(other + "\\a.txt")), long_ago);

  EXPECT_EQ(io.MoveFile(At("ro.txt"), other + "\\ro.txt"), True);
  EXPECT_FALSE(Exists(At("ro.txt")));
  EXPECT_EQ(io.GetFileAttributes(other + "\\ro.txt") & 0x1, 0x1);

  const std::wstring held_path = PathOf(At("held.txt")).wstring();
  HANDLE held = ::CreateFileW(held_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(io.MoveFile(At("held.txt"), other + "\\held.txt"), False);
  ::CloseHandle(held);
  EXPECT_EQ(Content(At("held.txt")), "h");
  EXPECT_FALSE(Exists(other + "\\held.txt"));
}

TEST_F(FileIOCWindows, NamesThatDifferOnlyInCaseAreOneItem) {
  WriteFile(At("Name.txt"), "kept");
  EXPECT_EQ(io.FileExists(At("NAME.TXT")), True);
  // The same file under another case: never deleted to make room for itself.
  EXPECT_EQ(io.CopyFile(At("Name.txt"), At("name.TXT")), False);
  // A move that would change nothing but the case of the name is refused, so MoveFile cannot be
  // used to respell a name.
  EXPECT_EQ(io.MoveFile(At("Name.txt"), At("NAME.txt")), False);
  EXPECT_EQ(Content(At("Name.txt")), "kept");
  EXPECT_EQ(io.CreateFolder(At("FOLDER")), True);
  // With False as the second argument, a folder that already exists counts as a failure, and
  // "folder" is found to exist as "FOLDER".
  EXPECT_EQ(io.CreateFolder(At("folder"), False), False);
  EXPECT_EQ(io.FolderExists(At("Folder")), True);
}

TEST_F(FileIOCWindows, PathsBeyond260Characters) {
  std::string folder = Root();
  // Each level adds 24 characters (25 from level 10 on), and every folder is created by its full
  // path. The calls therefore cross the limit of 260 one level at a time, and a failure prints the
  // length at which it happened.
  for (int level = 0; folder.size() < 400; ++level) {
    folder += "\\folder-of-a-long-name-" + std::to_string(level);
    ASSERT_EQ(io.CreateFolder(folder), True) << folder.size();
  }
  const std::string file = folder + "\\file.dat";
  ASSERT_GT(file.size(), 260u);
  EXPECT_EQ(io.WriteFileBin(file, ArrayOf("abc")), True);
  EXPECT_EQ(io.FileExists(file), True);
  EXPECT_EQ(io.GetFileLen(file), 3);
  EXPECT_EQ(io.ReadFileText(file), "abc");
  fileio::TextArray r;
  EXPECT_EQ(io.EnumFile(Root(), r, True), 1);
  EXPECT_EQ(r, fileio::TextArray{file});
  // The copy's paths are 19 characters shorter, since "copy" replaces a name of 23, but the
  // deepest still exceeds 260. Reading and writing both have to manage long paths.
  EXPECT_EQ(io.CopyFolder(At("folder-of-a-long-name-0"), At("copy")), True);
  EXPECT_EQ(io.DeleteFolder(At("folder-of-a-long-name-0")), True);
  EXPECT_EQ(io.FolderExists(At("folder-of-a-long-name-0")), False);
  EXPECT_EQ(io.FolderExists(At("copy")), True);
}

// --- Names that Win32's path parsing rewrites: "CON.txt", "aux.bmp" and "nul.dat" would be
// devices, "dot.txt." and "space.txt " would lose their last character. Each path names the file of
// that name, in whatever form it is given, as a folder walk finds it.

const std::vector<std::string> kRewrittenNames = {"CON.txt", "aux.bmp", "nul.dat", "dot.txt.", "space.txt "};

// The path in the form the system takes as it is (the suite's own helpers go through Win32's
// parsing, which would rewrite it).
std::string Verbatim(const std::string& path) { return "\\\\?\\" + path; }

// Lays out files whose names ordinary Win32 parsing would change, next to the files it would reach
// instead, and makes their folder the current one. Tests can then use bare and drive-relative
// names and tell from the content which file was reached.
class RewrittenNamesWindows : public FileIOCWindows {
 protected:
  void SetUp() override {
    FileIOCWindows::SetUp();
    // Beside the last two, the names Win32 would make of them.
    WriteFile(At("dot.txt"), "other");
    WriteFile(At("space.txt"), "other");
    // Each file holds its own name, so reading "dot.txt." must give "dot.txt."; the text "other"
    // would mean that the neighbour was opened.
    for (const auto& name : kRewrittenNames) WriteFile(Verbatim(At(name)), name);
    previous_ = fs::current_path();
    fs::current_path(PathOf(Root()));
  }
  void TearDown() override {
    // Leaves the folder before it is removed, because Windows does not remove a folder that is a
    // process's current one.
    fs::current_path(previous_);
    // Removed by the names as they are: the standard library's walk would loop on one it cannot reach.
    std::error_code ignored;
    fs::remove_all(PathOf(Verbatim(Root())), ignored);
    FileIOCWindows::TearDown();
  }

 private:
  // The current folder belongs to the whole process, so it is kept here and put back for the tests
  // that follow.
  fs::path previous_;
};

TEST_F(RewrittenNamesWindows, EachPathNamesTheFileOfThatNameInEveryForm) {
  // The five rewritten names and the two neighbours.
  ASSERT_EQ(ListTree(Root()).size(), 7u);
  const std::string drive = Root().substr(0, 2);  // the current folder's drive, "C:"
  fileio::TextArray walked;
  EXPECT_EQ(io.EnumFile(Root(), walked), 7);
  for (const auto& name : kRewrittenNames) {
    const std::string full = At(name);
    EXPECT_NE(std::find(walked.begin(), walked.end(), full), walked.end()) << name;
    // Six spellings of one file: full, with a forward slash, bare, through "sub\..", through ".\"
    // and relative to the drive. No folder "sub" is created, so the ".." has to be resolved in the
    // text and not by visiting the folder.
    for (const std::string& path : {full, Root() + "/" + name, name, "sub\\..\\" + name, ".\\" + name, drive + name}) {
      EXPECT_EQ(io.GetAbsolutePathName(path), full) << path;
      EXPECT_EQ(io.FileExists(path), True) << path;
      // The size also tells the files apart: "space.txt " holds 10 bytes, while its neighbour
      // "space.txt" holds the 5 of "other".
      EXPECT_EQ(io.GetFileLen(path), static_cast<std::int32_t>(name.size())) << path;
      EXPECT_EQ(io.ReadFileText(path), name) << path;
    }
    auto file = io.GetFile(name);
    ASSERT_TRUE(file) << name;
    EXPECT_EQ(file->Name(), name);
    EXPECT_EQ(file->Path(), full);
    EXPECT_EQ(file->Attributes() & 0x10, 0) << name;  // reached through its path: not a folder
  }
}

TEST_F(RewrittenNamesWindows, WritesAndDeletionsReachOnlyTheFileOfThatName) {
  // The file holds the 8 bytes "dot.txt."; the write replaces the first 3 and does not shorten the
  // file, so 5 old bytes stay behind the new ones.
  EXPECT_EQ(io.WriteFileBin(At("dot.txt."), ArrayOf("DOT")), True);
  EXPECT_EQ(Content(Verbatim(At("dot.txt."))), "DOT.txt.");  // written from its first byte on
  EXPECT_EQ(io.CopyFile(At("CON.txt"), At("copy.txt ")), True);
  EXPECT_EQ(Content(Verbatim(At("copy.txt "))), "CON.txt");
  for (const auto& name : kRewrittenNames) EXPECT_EQ(io.DeleteFile(At(name)), True) << name;
  // Besides the copy, just the two neighbours are left: no deletion by an ordinary path fell on
  // the shorter name.
  EXPECT_EQ(ListTree(Root()), (std::vector<std::string>{"copy.txt ", "dot.txt", "space.txt"}));
  EXPECT_EQ(Content(At("dot.txt")), "other");
  EXPECT_EQ(Content(At("space.txt")), "other");
}

TEST_F(FileIOCWindows, DriveRelativeRootedAndSharePathsAreMadeAbsoluteFromTheirText) {
  const fs::path previous = fs::current_path();
  MakeFolders(At("cur"));
  fs::current_path(PathOf(At("cur")));
  const std::string drive = Root().substr(0, 2);
  // A path after a bare "C:" starts from the current folder, so "C:..\b" lands beside "cur". A
  // ".." with nothing left to cancel is dropped at the root: in "\x\..\..\y." the first removes
  // "x" and the second does nothing. A share's root holds in the same way, and trailing dots and
  // spaces survive.
  const std::pair<std::string, std::string> cases[] = {
      {drive + "a. ", At("cur\\a. ")},
      {drive + "..\\b", At("b")},
      {drive, At("cur")},
      {"\\x\\..\\..\\y.", drive + "\\y."},
      {"\\\\server\\share\\a\\..\\..\\b ", "\\\\server\\share\\b "},
      {"//server/share/CON.txt", "\\\\server\\share\\CON.txt"},
      {"\\\\?\\C:\\a\\..\\b.", "\\\\?\\C:\\a\\..\\b."},  // taken as it is
  };
  for (const auto& [path, absolute] : cases) EXPECT_EQ(io.GetAbsolutePathName(path), absolute) << path;
  // Reached even when a row fails, since EXPECT carries on, so the current folder is restored
  // before the fixture cleans up.
  fs::current_path(previous);
}

TEST_F(FileIOCWindows, AttributesAreThoseOfWindows) {
  WriteFile(At("file"), "x");
  MakeFolders(At("folder"));
  EXPECT_EQ(io.GetFileAttributes(At("file")) & 0x10, 0);
  EXPECT_EQ(io.GetFileAttributes(At("folder")) & 0x10, 0x10);
  // -1 has every bit set, so a caller must rule it out before testing a single bit, or a missing
  // item would look like a read-only folder.
  EXPECT_EQ(io.GetFileAttributes(At("nothing")), -1);
  // A folder answers 0 although it exists, so 0 cannot be read as proof that the item is missing.
  EXPECT_EQ(io.GetLastWriteTime(At("folder")), 0);
  EXPECT_NE(io.GetLastWriteTime(At("file")), 0);
}

// --- The automation objects through COM. Wine's objects lack some members (ComputerName and
// UserDomain answer E_NOTIMPL; SpecialFolders knows "Desktop" only), so those may give "".

TEST(HostAutomationWindows, ShellAndNetworkObjectsThroughCom) {
  FileIOC io;
  EXPECT_EQ(io.Run("cmd /c exit 3", True, 0), 3);
  EXPECT_EQ(io.Run("cmd /c exit 3", False, 0), 0);
  EXPECT_FALSE(io.GetSpecialFolder("Desktop").empty());
  EXPECT_EQ(io.GetSpecialFolder("NoSuchFolder"), "");
  EXPECT_FALSE(io.GetUserName().empty());
  io.GetComputerName();
  io.GetUserDomain();
  std::error_code error;
  EXPECT_EQ(fileio::CreateHostAutomationObject("No.SuchObject", error), nullptr);
  EXPECT_EQ(static_cast<HRESULT>(error.value()), CO_E_CLASSSTRING);
  auto shell = fileio::CreateHostAutomationObject("WScript.Shell", error);
  ASSERT_NE(shell, nullptr) << error.message();
  EXPECT_EQ(shell->Invoke("NoSuchMember", {}, error), fileio::AutomationResult{});
  EXPECT_EQ(static_cast<HRESULT>(error.value()), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(fileio::AutomationText(shell->Invoke("ExpandEnvironmentStrings", {std::string("%WINDIR%")}, error)),
            "C:\\windows");
  EXPECT_FALSE(error);
}

}  // namespace
