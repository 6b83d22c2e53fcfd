// Links under Windows are never followed in walks, deletions, copies or outputs. Under Wine the
// links are made on the host side (make-host-links, a CTest fixture); BRENVOXA_HOST_LINKS names
// their folder. Wine shows a host's link to a folder as a reparse point (0x410) but opens what it
// names even when asked for the link itself, and shows a link to a file as a plain file: where an
// operation cannot act on the link itself there, it must fail and leave what the link names.
#include <cstdlib>
#include <string>
#include <system_error>

#include "fileio/FileIOC.h"
#include "files/FileAccess.h"
#include "tests/support/TestSupport.h"

using fileio::False;
using fileio::FileIOC;
using fileio::True;
using fileio::Truth;
using namespace testing_support;

namespace {

class HostLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* top = std::getenv("BRENVOXA_HOST_LINKS");
    ASSERT_TRUE(top != nullptr) << "no BRENVOXA_HOST_LINKS";
    top_ = FileIOC().GetAbsolutePathName(top);  // as EnumFile hands paths back: full, with "\\"
  }
  // The path of `relative` in the copy made for `case_name`.
  std::string In(const std::string& case_name, const std::string& relative) const {
    return top_ + "\\" + case_name + "\\" + relative;
  }
  FileIOC io;

 private:
  std::string top_;
};

constexpr std::int32_t kReparsePoint = 0x400, kDirectory = 0x10;

TEST_F(HostLinks, WalksListLinksAndNeverEnterThem) {
  std::string tree = In("walk", "tree");
  EXPECT_EQ(io.GetFileAttributes(tree + "\\to-outside") & (kReparsePoint | kDirectory), kReparsePoint | kDirectory);
  EXPECT_EQ(io.FolderExists(tree + "\\to-outside"), True);
  fileio::TextArray r;
  EXPECT_EQ(io.EnumFile(tree, r, True), 3);
  EXPECT_EQ(r, (fileio::TextArray{tree + "\\file-link.txt", tree + "\\inside.txt", tree + "\\sub\\deep.txt"}));

  std::error_code error;
  auto folder = files::OpenFolder::Open(tree, error);
  ASSERT_FALSE(error);
  auto entries = folder.List(error);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "file-link.txt");
  EXPECT_EQ(entries[3].name, "to-outside");
  EXPECT_EQ(entries[3].type, files::EntryType::Other);
  folder.OpenSubfolder("to-outside", error);
  EXPECT_TRUE(error);
  // A link at the path named is followed: the caller named it.
  auto named = files::OpenFolder::Open(tree + "\\to-outside", error);
  EXPECT_FALSE(error);
}

TEST_F(HostLinks, DeleteFolderRemovesLinksNeverWhatTheyName) {
  // On Windows the tree goes; under Wine its link to a folder cannot go as itself, which the check
  // before any deletion finds, so nothing goes.
  Truth deleted = io.DeleteFolder(In("delete", "tree"));
  EXPECT_EQ(deleted == True, !Exists(In("delete", "tree")));
  if (deleted != True) {
    EXPECT_TRUE(Exists(In("delete", "tree\\inside.txt")));
  }
  EXPECT_EQ(Content(In("delete", "outside\\secret.txt")), "secret");
  // A link to a file goes as itself, under Wine too, where it looks like a plain file.
  EXPECT_EQ(io.DeleteFile(In("delete", "tree\\file-link.txt")), True);
  EXPECT_FALSE(Exists(In("delete", "tree\\file-link.txt")));
  EXPECT_EQ(Content(In("delete", "outside\\secret.txt")), "secret");
}

TEST_F(HostLinks, DeleteFolderOfALinkRemovesTheLinkAloneOrNothing) {
  std::string link = In("delete_link", "tree\\to-outside");
  // Windows removes the link itself; Wine cannot, so the call fails there and removes nothing.
  EXPECT_EQ(io.DeleteFolder(link) == True, !Exists(link));
  EXPECT_EQ(Content(In("delete_link", "outside\\secret.txt")), "secret");
  EXPECT_EQ(io.FolderExists(In("delete_link", "outside")), True);
}

TEST_F(HostLinks, CopyFolderNeverEntersALinkToAFolder) {
  io.CopyFolder(In("copy", "tree"), In("copy", "copy"));
  EXPECT_FALSE(Exists(In("copy", "copy\\to-outside\\secret.txt")));
  EXPECT_EQ(Content(In("copy", "outside\\secret.txt")), "secret");
}

TEST_F(HostLinks, AnOutputReplacesALinkAndNeverWritesThroughIt) {
  std::error_code error;
  auto folder = files::OpenFolder::Open(In("output", "tree"), error);
  EXPECT_EQ(folder.CheckOutput("file-link.txt", error), files::OutputState::Replaceable);
  auto source = files::SourceFile::Open(folder, "inside.txt", error);
  ASSERT_FALSE(error);
  for (const char* name : {"file-link.txt", "to-outside"}) {
    auto output = files::OutputFile::Create(folder, name, source, error);
    ASSERT_FALSE(error);
    output.Write(reinterpret_cast<const fileio::Byte*>("new"), 3, error);
    files::KeepResult kept = output.Keep(error);
    // A link to a folder is replaced on Windows; under Wine it cannot be removed as itself, so the
    // output is not written there.
    if (std::string(name) == "to-outside" && error) continue;
    EXPECT_EQ(kept, files::KeepResult::Kept) << name << ": " << files::ErrorText(error);
    EXPECT_EQ(Content(In("output", "tree\\") + name), "new");
    EXPECT_EQ(io.GetFileAttributes(In("output", "tree\\") + name) & kReparsePoint, 0) << name;
  }
  std::vector<std::string> names;
  for (const auto& entry : folder.List(error)) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"file-link.txt", "inside.txt", "sub", "to-outside"}));  // no temporary
  EXPECT_EQ(Content(In("output", "outside\\secret.txt")), "secret");
  EXPECT_EQ(io.FileExists(In("output", "outside\\secret.txt")), True);
}

}  // namespace
