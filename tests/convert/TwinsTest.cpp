// The runs that look at twins (check, update, clean, --into) on real folders, through the folder
// run as brenvoxa-cli drives it, and the file-layer members they stand on. Portable: the Windows
// build runs them under Wine.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "convert/Conversion.h"
#include "convert/FileConversion.h"
#include "convert/FolderRun.h"
#include "convert/Twins.h"
#include "fileio/access/FileAccess.h"
#include "tests/convert/ConversionFixture.h"
#include "tests/support/TestSupport.h"

using namespace testing_support;
using convert::Action;
using convert::TwinDifference;
using convert::TwinState;

namespace {

// Each case lays real files in a temporary folder, drives a folder run over them and checks both
// the outcomes the observer recorded and what is left on disk. Walk sets the action in the shared
// environment, runs to the end and leaves the outcomes for Of to look up by source path. Settings
// put in the environment, such as into or dry_run, stay for the later walks of the same case. The
// last three cases skip the run and call fileio::OpenFolder directly.
class Twins : public Conversion {
 protected:
  void Walk(Action action, const std::string& folder, unsigned workers = 4) {
    // A case often walks the same tree twice. Without this, an outcome of the earlier walk could
    // be found for the same source.
    observer.outcomes.clear();
    environment.action = action;
    convert::FolderRun::Settings settings;
    settings.workers = workers;
    settings.mode = convert::ModeDecode;
    convert::FolderRun run(std::move(settings), environment);
    run.Add(folder);
    // The outcomes are read without a lock, so no case may look at them before Finish has
    // returned.
    run.Finish();
  }
  // Lays "t" with three sources and writes their twins.
  std::string LayTree() {
    const std::string tree = At("t");
    MakeFolders(At("t/sub"));
    WriteFile(In(tree, "a.txt"), "abc");
    WriteFile(In(tree, "sub/b.dat"), std::string(300000, 'b'));  // more than one piece of the buffer
    WriteFile(In(tree, "c.bmp"), "zz");
    // This leaves "!a.txt", "sub/!b.dat" and "!c.bmp" beside the sources, all exact, for the cases
    // to spoil as they need.
    Walk(Action::Convert, tree);
    return tree;
  }
  const convert::FileOutcome& Of(const std::string& source) {
    const convert::FileOutcome* outcome = OutcomeOf(source);
    EXPECT_NE(outcome, nullptr) << source;
    // Static, because the function returns a reference. A source without an outcome fails the
    // expectation above and then yields default values instead of a null dereference.
    static const convert::FileOutcome none;
    return outcome != nullptr ? *outcome : none;
  }
  // `folder` + separator + relative, with each "/" of relative written as the platform's separator.
  static std::string In(const std::string& folder, std::string relative) {
    // `relative` is taken by value so that it can be changed in place.
    for (char& c : relative)
      if (c == '/') c = Separator();
    return folder + Separator() + relative;
  }
};

TEST_F(Twins, CheckTellsExactDifferentAndMissingTwins) {
  const std::string tree = LayTree();
  Walk(Action::Check, tree);
  for (const char* source : {"a.txt", "sub/b.dat", "c.bmp"}) EXPECT_EQ(Of(In(tree, source)).twin, TwinState::Exact);

  Bytes changed = ReadFile(In(tree, "sub/!b.dat"));
  // One flipped bit keeps the size equal, so only a comparison of the bytes can find it. Offset
  // 200000, counted from 0, is what first_difference must report below.
  changed[200000] ^= 1;
  WriteFile(In(tree, "sub/!b.dat"), changed);
  // Seven bytes against the three of the source, so the sizes alone settle it.
  WriteFile(In(tree, "!a.txt"), "toolong");
  std::filesystem::remove(PathOf(In(tree, "!c.bmp")));
  // Taken after the changes and with "!c.bmp" gone, so a check that wrote the missing twin would
  // show as an extra entry.
  const auto before = ListTree(tree);
  Walk(Action::Check, tree);
  EXPECT_EQ(Of(In(tree, "sub/b.dat")).twin, TwinState::Differs);
  EXPECT_EQ(Of(In(tree, "sub/b.dat")).difference, TwinDifference::Bytes);
  EXPECT_EQ(Of(In(tree, "sub/b.dat")).first_difference, 200000u);
  EXPECT_EQ(Of(In(tree, "a.txt")).difference, TwinDifference::Sizes);
  EXPECT_EQ(Of(In(tree, "a.txt")).twin_bytes, 7u);
  EXPECT_EQ(Of(In(tree, "c.bmp")).twin, TwinState::Missing);
  EXPECT_EQ(ListTree(tree), before);
}

TEST_F(Twins, UpdateRewritesOnlyTwinsThatAreNotExact) {
  const std::string tree = LayTree();
  // As long as the right twin, so an update that compared sizes only would take it for up to date.
  WriteFile(In(tree, "!a.txt"), "abd");
  Walk(Action::Update, tree);
  EXPECT_TRUE(Of(In(tree, "a.txt")).converted);
  EXPECT_EQ(ReadFile(In(tree, "!a.txt")), Negated(ReadFile(In(tree, "a.txt"))));
  EXPECT_EQ(Of(In(tree, "sub/b.dat")).twin, TwinState::UpToDate);
  EXPECT_EQ(Of(In(tree, "c.bmp")).twin, TwinState::UpToDate);
}

TEST_F(Twins, CleanRemovesExactTwinsAndKeepsTheOthers) {
  const std::string tree = LayTree();
  WriteFile(In(tree, "!a.txt"), "abd");
  // The content of this twin is still exact; its read-only mark alone must keep it from removal.
  MakeReadOnly(In(tree, "!c.bmp"));
  Walk(Action::Clean, tree);
  EXPECT_EQ(Of(In(tree, "a.txt")).twin, TwinState::Kept);
  EXPECT_EQ(Of(In(tree, "c.bmp")).difference, TwinDifference::ReadOnly);
  EXPECT_EQ(Of(In(tree, "sub/b.dat")).twin, TwinState::Removed);
  EXPECT_FALSE(Exists(In(tree, "sub/!b.dat")));
  EXPECT_EQ(Content(In(tree, "!a.txt")), "abd");
  EXPECT_TRUE(Exists(In(tree, "!c.bmp")));
  // Cleaning takes the twin, never the source it was compared with.
  EXPECT_TRUE(Exists(In(tree, "sub/b.dat")));
}

TEST_F(Twins, IntoWritesAMirrorTreeAndLeavesTheFolderOutOfTheWalk) {
  const std::string tree = At("t");
  MakeFolders(At("t/sub"));
  WriteFile(In(tree, "a.txt"), "abc");
  WriteFile(In(tree, "sub/b.dat"), "b");
  const std::string into = In(tree, "out");  // inside the walked tree: left out of its walk
  MakeFolders(into);
  WriteFile(In(into, "x.txt"), "not a source");
  std::error_code error;
  environment.into = into;
  // The environment takes the identity of the folder as well as its path, so the folder must exist
  // and be opened before the walk.
  environment.into_identity = fileio::OpenFolder::Open(into, error).Identity(error);
  ASSERT_FALSE(error);
  Walk(Action::Convert, tree);
  // The mirror starts with the walked folder's own name: "t/sub/b.dat" goes to "out/t/sub/!b.dat".
  EXPECT_EQ(ReadFile(In(into, "t/!a.txt")), Negated(ReadFile(In(tree, "a.txt"))));
  EXPECT_EQ(ReadFile(In(into, "t/sub/!b.dat")), Negated(ReadFile(In(tree, "sub/b.dat"))));
  EXPECT_FALSE(Exists(In(tree, "!a.txt")));
  EXPECT_FALSE(Exists(In(into, "!x.txt")));
  // Just a.txt and sub/b.dat. A walk that entered "out" would add an outcome for x.txt.
  EXPECT_EQ(observer.outcomes.size(), 2u);
  // `into` is still set, so the check must look for the twins in the mirror; there are none beside
  // the sources.
  Walk(Action::Check, tree);
  EXPECT_EQ(Of(In(tree, "sub/b.dat")).twin, TwinState::Exact);
  EXPECT_EQ(Of(In(tree, "sub/b.dat")).output, In(into, "t/sub/!b.dat"));
}

TEST_F(Twins, ARunThatWritesNothingMakesNoMirrorFolder) {
  const std::string tree = At("t");
  MakeFolders(At("t/sub"));
  WriteFile(In(tree, "sub/b.dat"), "b");
  // This folder does not exist, and neither walk below may make it.
  environment.into = At("out");
  Walk(Action::Check, tree);
  EXPECT_EQ(Of(In(tree, "sub/b.dat")).twin, TwinState::Missing);
  environment.dry_run = true;
  Walk(Action::Convert, tree);
  // A dry run reports the file as converted although nothing was written.
  EXPECT_TRUE(Of(In(tree, "sub/b.dat")).converted);
  EXPECT_FALSE(Exists(At("out")));
}

// The file layer's members beneath the runs.
TEST_F(Twins, StatusLooksAtTheEntryItself) {
  WriteFile(At("f"), "abc");
  MakeFolders(At("d"));
  std::error_code error;
  fileio::OpenFolder folder = fileio::OpenFolder::Open(Root(), error);
  ASSERT_FALSE(error);
  fileio::EntryStatus file = folder.Status("f", error);
  EXPECT_TRUE(file.exists && !file.link && file.type == fileio::EntryType::File && !file.read_only);
  EXPECT_EQ(file.identity.size, 3);
  EXPECT_EQ(folder.Status("d", error).type, fileio::EntryType::Folder);
  // A missing entry is an answer, not a failure: exists is false and error stays clear.
  EXPECT_FALSE(folder.Status("none", error).exists);
  EXPECT_FALSE(error);
  MakeReadOnly(At("f"));
  EXPECT_TRUE(folder.Status("f", error).read_only);
  // The identity of an open folder is that of the folder its parent lists.
  fileio::OpenFolder d = folder.OpenSubfolder("d", error);
  EXPECT_TRUE(fileio::SameObject(d.Identity(error), folder.Status("d", error).identity));
}

TEST_F(Twins, RemoveFileIfRemovesOnlyTheFileThatWasLookedAt) {
  WriteFile(At("f"), "abc");
  std::error_code error;
  fileio::OpenFolder folder = fileio::OpenFolder::Open(Root(), error);
  const fileio::FileIdentity first = folder.Status("f", error).identity;
  // Swapped for another file of the same content: not removed.
  std::filesystem::rename(PathOf(At("f")), PathOf(At("g")));
  // The first file lives on as "g", so the new "f" cannot be given the same file number, as could
  // happen had the first been deleted.
  WriteFile(At("f"), "abc");
  EXPECT_FALSE(folder.RemoveFileIf("f", first, error));
  EXPECT_FALSE(error);
  EXPECT_TRUE(Exists(At("f")));
  // False with a clear error means that nothing was removed and nothing went wrong; a missing name
  // counts as that.
  EXPECT_FALSE(folder.RemoveFileIf("none", first, error));
  EXPECT_FALSE(error);
  // The move changed the file's change time, so it is no longer the file that was looked at.
  EXPECT_FALSE(folder.RemoveFileIf("g", first, error));
  // With an identity taken afresh after the move, the same file does go.
  EXPECT_TRUE(folder.RemoveFileIf("g", folder.Status("g", error).identity, error));
  EXPECT_FALSE(error);
  EXPECT_FALSE(Exists(At("g")));
  MakeFolders(At("d"));
  // Even its own current identity does not get a folder removed.
  EXPECT_FALSE(folder.RemoveFileIf("d", folder.Status("d", error).identity, error));
  EXPECT_TRUE(Exists(At("d")));
}

TEST_F(Twins, MakeSubfolderMakesOrOpensAFolderAndRefusesAFile) {
  std::error_code error;
  fileio::OpenFolder folder = fileio::OpenFolder::Open(Root(), error);
  fileio::OpenFolder made = folder.MakeSubfolder("new", folder, error);
  EXPECT_TRUE(made && !error);
  // The second call finds the folder there and opens it; the identities below prove that it is the
  // same one.
  fileio::OpenFolder again = folder.MakeSubfolder("new", folder, error);
  EXPECT_TRUE(again && !error);
  EXPECT_TRUE(fileio::SameObject(made.Identity(error), again.Identity(error)));
  WriteFile(At("file"), "x");
  // A file holding the name gives an empty folder object and, unlike an existing folder, an error.
  EXPECT_FALSE(folder.MakeSubfolder("file", folder, error));
  EXPECT_TRUE(error);
}

}  // namespace
