// The runs that look at twins (check, update, clean, --into) on real folders, through the folder
// run as brenvoxa-cli drives it. Portable: the Windows build runs them under Wine.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "convert/Conversion.h"
#include "convert/Twins.h"
#include "files/FileAccess.h"
#include "tests/convert/TwinsFixture.h"
#include "tests/support/TestSupport.h"

using namespace testing_support;
using convert::Action;
using convert::TwinDifference;
using convert::TwinState;

namespace {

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
  environment.into_identity = files::OpenFolder::Open(into, error).Identity(error);
  ASSERT_FALSE(error);
  Walk(Action::Convert, tree);
  EXPECT_EQ(ReadFile(In(into, "t/!a.txt")), Negated(ReadFile(In(tree, "a.txt"))));
  EXPECT_EQ(ReadFile(In(into, "t/sub/!b.dat")), Negated(ReadFile(In(tree, "sub/b.dat"))));
  EXPECT_FALSE(Exists(In(tree, "!a.txt")));
  EXPECT_FALSE(Exists(In(into, "!x.txt")));
  EXPECT_EQ(observer.outcomes.size(), 2u);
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

// The desktop program's folder walk does what its environment asks, as the command-line program's
// does: a check writes nothing, and under --into the outputs go to the mirror, never beside.
TEST_F(Twins, TheDesktopWalkHonoursTheActionAndTheIntoFolder) {
  const std::string tree = At("t");
  MakeFolders(At("t/sub"));
  WriteFile(In(tree, "a.txt"), "abc");
  WriteFile(In(tree, "sub/b.dat"), "b");
  const auto before = ListTree(tree);
  environment.action = Action::Check;
  convert::ProcessTarget(tree, convert::ModeDecode, environment);
  EXPECT_EQ(ListTree(tree), before);
  EXPECT_EQ(Of(In(tree, "a.txt")).twin, TwinState::Missing);

  observer.outcomes.clear();
  environment.action = Action::Convert;
  environment.into = At("out");
  MakeFolders(environment.into);
  convert::ProcessTarget(tree, convert::ModeDecode, environment);
  EXPECT_EQ(ListTree(tree), before);
  EXPECT_EQ(ReadFile(In(environment.into, "t/sub/!b.dat")), Negated(ReadFile(In(tree, "sub/b.dat"))));
  EXPECT_EQ(Of(In(tree, "a.txt")).output, In(environment.into, "t/!a.txt"));
}

// A twin that is its source's own file under another name would be removed by Clean with the
// source's only data, or written over by a conversion while it is read.
TEST_F(Twins, TheSourceItselfAtTheTwinsNameIsNoTwin) {
  ExpectTheSourceItselfIsNoTwin([](const std::string& existing, const std::string& name) {
    std::filesystem::create_hard_link(PathOf(existing), PathOf(name));
  });
}

// A conversion writes nothing for an empty source; the modes see a twin left from before it was
// emptied as out of step, and an empty twin of it as exact.
TEST_F(Twins, AnEmptiedSourcesOldTwinIsOutOfStep) {
  const std::string tree = LayTree();
  WriteFile(In(tree, "a.txt"), "");
  const Bytes old_twin = ReadFile(In(tree, "!a.txt"));
  Walk(Action::Check, tree);
  EXPECT_EQ(Of(In(tree, "a.txt")).twin, TwinState::Differs);
  EXPECT_EQ(Of(In(tree, "a.txt")).difference, TwinDifference::Sizes);
  EXPECT_EQ(Of(In(tree, "a.txt")).twin_bytes, 3u);
  Walk(Action::Clean, tree);
  EXPECT_EQ(Of(In(tree, "a.txt")).twin, TwinState::Kept);  // it may hold what the user blanked
  EXPECT_EQ(ReadFile(In(tree, "!a.txt")), old_twin);
  Walk(Action::Convert, tree);
  EXPECT_EQ(Of(In(tree, "a.txt")).reason, convert::SkipReason::Empty);
  EXPECT_EQ(ReadFile(In(tree, "!a.txt")), old_twin);
  Walk(Action::Update, tree);
  EXPECT_TRUE(Of(In(tree, "a.txt")).converted);
  EXPECT_EQ(Content(In(tree, "!a.txt")), "");
  Walk(Action::Check, tree);
  EXPECT_EQ(Of(In(tree, "a.txt")).twin, TwinState::Exact);
  Walk(Action::Clean, tree);
  EXPECT_EQ(Of(In(tree, "a.txt")).twin, TwinState::Removed);
  // Without a twin an empty source is what it always was: skipped, in every mode.
  for (Action action : {Action::Check, Action::Update, Action::Clean}) {
    Walk(action, tree);
    EXPECT_EQ(Of(In(tree, "a.txt")).reason, convert::SkipReason::Empty);
    EXPECT_EQ(Of(In(tree, "a.txt")).twin, TwinState::None);
  }
  EXPECT_FALSE(Exists(In(tree, "!a.txt")));
}

}  // namespace
