// The lower file API's members that every platform holds alike, on real temporary folders: an
// entry's status, the removal of only the file that was looked at, and subfolders made or opened.
// Portable: the Windows build runs them under Wine.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "files/FileAccess.h"
#include "tests/support/TestSupport.h"

using namespace testing_support;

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

}  // namespace
