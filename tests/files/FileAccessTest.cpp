// The lower file API's members that every platform holds alike, on real temporary folders: an
// entry's status, the removal of only the file that was looked at, subfolders made or opened, and
// the paths a caller names (what they lead to, folders made by path, absolute paths). Portable:
// the Windows build runs them under Wine.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "files/FileAccess.h"
#include "files/PathText.h"
#include "tests/support/TestSupport.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

class FileAccess : public TempFolderTest {};

TEST_F(FileAccess, StatusLooksAtTheEntryItself) {
  WriteFile(At("f"), "abc");
  MakeFolders(At("d"));
  std::error_code error;
  files::OpenFolder folder = files::OpenFolder::Open(Root(), error);
  ASSERT_FALSE(error);
  files::EntryStatus file = folder.Status("f", error);
  EXPECT_TRUE(file.exists && !file.link && file.type == files::EntryType::File && !file.read_only);
  EXPECT_EQ(file.identity.size, 3);
  EXPECT_EQ(folder.Status("d", error).type, files::EntryType::Folder);
  EXPECT_FALSE(folder.Status("none", error).exists);
  EXPECT_FALSE(error);
  MakeReadOnly(At("f"));
  EXPECT_TRUE(folder.Status("f", error).read_only);
  // The identity of an open folder is that of the folder its parent lists.
  files::OpenFolder d = folder.OpenSubfolder("d", error);
  EXPECT_TRUE(files::SameObject(d.Identity(error), folder.Status("d", error).identity));
}

TEST_F(FileAccess, RemoveFileIfRemovesOnlyTheFileThatWasLookedAt) {
  using files::Removal;
  WriteFile(At("f"), "abc");
  std::error_code error;
  std::string moved_to;
  files::OpenFolder folder = files::OpenFolder::Open(Root(), error);
  const files::FileIdentity first = folder.Status("f", error).identity;
  // Swapped for another file of the same content: not removed.
  std::filesystem::rename(PathOf(At("f")), PathOf(At("g")));
  WriteFile(At("f"), "abc");
  EXPECT_EQ(folder.RemoveFileIf("f", first, moved_to, error), Removal::Kept);
  EXPECT_FALSE(error);
  EXPECT_TRUE(Exists(At("f")));
  EXPECT_EQ(folder.RemoveFileIf("none", first, moved_to, error), Removal::Kept);
  EXPECT_FALSE(error);
  // The move changed the file's change time, so it is no longer the file that was looked at.
  EXPECT_EQ(folder.RemoveFileIf("g", first, moved_to, error), Removal::Kept);
  EXPECT_EQ(folder.RemoveFileIf("g", folder.Status("g", error).identity, moved_to, error), Removal::Removed);
  EXPECT_FALSE(error);
  EXPECT_FALSE(Exists(At("g")));
  MakeFolders(At("d"));
  EXPECT_EQ(folder.RemoveFileIf("d", folder.Status("d", error).identity, moved_to, error), Removal::Kept);
  EXPECT_TRUE(Exists(At("d")));
  EXPECT_EQ(ListTree(Root()).size(), 2u);  // f and d: nothing left aside
}

TEST_F(FileAccess, MakeSubfolderMakesOrOpensAFolderAndRefusesAFile) {
  std::error_code error;
  files::OpenFolder folder = files::OpenFolder::Open(Root(), error);
  files::OpenFolder made = folder.MakeSubfolder("new", folder, error);
  EXPECT_TRUE(made && !error);
  files::OpenFolder again = folder.MakeSubfolder("new", folder, error);
  EXPECT_TRUE(again && !error);
  EXPECT_TRUE(files::SameObject(made.Identity(error), again.Identity(error)));
  WriteFile(At("file"), "x");
  EXPECT_FALSE(folder.MakeSubfolder("file", folder, error));
  EXPECT_TRUE(error);
}

TEST_F(FileAccess, StatusOfPathTellsWhatAPathLeadsTo) {
  using files::EntryType;
  WriteFile(At("f"), "abc");
  MakeFolders(At("d"));
  struct Case {
    std::string path;
    bool exists;
    EntryType type;
  };
  const Case cases[] = {
      {At("f"), true, EntryType::File},      {At("d"), true, EntryType::Folder},
      {At("d") + "/", true, EntryType::Folder}, {At("none"), false, EntryType::Other},
      {At("none/f"), false, EntryType::Other}, {"", false, EntryType::Other},
  };
  std::error_code error;
  for (const auto& c : cases) {
    const files::EntryStatus status = files::StatusOfPath(c.path, error);
    EXPECT_FALSE(error) << c.path << ": " << files::ErrorText(error);
    EXPECT_EQ(status.exists, c.exists) << c.path;
    if (c.exists) EXPECT_EQ(status.type, c.type) << c.path;
    EXPECT_FALSE(status.link) << c.path;
  }
  files::OpenFolder folder = files::OpenFolder::Open(Root(), error);
  EXPECT_TRUE(files::SameObject(files::StatusOfPath(At("f"), error).identity, folder.Status("f", error).identity));
}

// Where this process can make links (under Wine CreateSymbolicLinkW makes none).
TEST_F(FileAccess, StatusOfPathLeadsThroughLinksWhereStatusStops) {
  using files::EntryType;
  WriteFile(At("f"), "abc");
  MakeFolders(At("d"));
  std::error_code made;
  fs::create_symlink(PathOf(At("f")), PathOf(At("to-f")), made);
  fs::create_directory_symlink(PathOf(At("d")), PathOf(At("to-d")), made);
  fs::create_symlink(PathOf(At("none")), PathOf(At("to-none")), made);
  if (!fs::is_symlink(fs::symlink_status(PathOf(At("to-none"))))) GTEST_SKIP() << "no links here";
  std::error_code error;
  files::OpenFolder folder = files::OpenFolder::Open(Root(), error);
  const files::EntryStatus to_f = files::StatusOfPath(At("to-f"), error);
  EXPECT_TRUE(to_f.exists && !to_f.link && to_f.type == EntryType::File);
  EXPECT_TRUE(files::SameObject(to_f.identity, folder.Status("f", error).identity));
  EXPECT_EQ(files::StatusOfPath(At("to-d"), error).type, EntryType::Folder);
  EXPECT_FALSE(files::StatusOfPath(At("to-none"), error).exists);
  EXPECT_FALSE(error);
  for (const char* name : {"to-f", "to-d", "to-none"}) {
    const files::EntryStatus own = folder.Status(name, error);
    EXPECT_TRUE(own.exists && own.link && own.type == EntryType::Other) << name;
  }
}

TEST_F(FileAccess, MakeFolderMakesOneAsTheSystemDoesAndNeverOverAnything) {
  std::error_code error;
  EXPECT_TRUE(files::MakeFolder(At("new"), error));
  EXPECT_FALSE(error);
  fs::create_directory(PathOf(At("plain")));
  EXPECT_EQ(fs::status(PathOf(At("new"))).permissions(), fs::status(PathOf(At("plain"))).permissions());
  WriteFile(At("file"), "x");
  for (const char* name : {"new", "file", "none/new"}) {
    EXPECT_FALSE(files::MakeFolder(At(name), error)) << name;
    EXPECT_TRUE(error) << name;
  }
  EXPECT_EQ(Content(At("file")), "x");
  EXPECT_EQ(ListTree(Root()), (std::vector<std::string>{"file", "new", "plain"}));
}

TEST_F(FileAccess, AbsolutePathJoinsTheCurrentFolderAndTakesDotsOutOfTheText) {
  MakeFolders(At("a/b"));
  const fs::path before = fs::current_path();
  fs::current_path(PathOf(At("a/b")));
  struct Restore {
    fs::path path;
    ~Restore() { fs::current_path(path); }
  } restore{before};
  const std::string here = TextOf(fs::current_path());  // as the system names it
  const std::string above = TextOf(fs::current_path().parent_path());
  const std::string separator(1, files::PreferredSeparator());
  const std::pair<std::string, std::string> cases[] = {
      {"", here},
      {".", here},
      {"./", here},
      {"..", above},
      {"c/../d//e/.", here + separator + "d" + separator + "e"},
      {here + "/../b/", here},
      {Root() + "/./x/..", Root()},
  };
  for (const auto& [path, expected] : cases) {
    std::error_code error;
    EXPECT_EQ(files::AbsolutePath(path, error), expected) << path;
    EXPECT_FALSE(error) << path;
  }
}

}  // namespace
