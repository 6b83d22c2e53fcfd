// The runs that look at twins on a POSIX host: a file renamed to a twin's name in the moment
// before its removal or at any other moment of a clean, the source itself at a twin's name
// through a link, a twin more open than its source, and an append-only folder.
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "convert/Conversion.h"
#include "convert/ConversionEnvironment.h"
#include "files/FileAccess.h"
#include "tests/convert/TwinsFixture.h"
#include "tests/files/posix/SystemCallOverride.h"
#include "tests/support/TestSupport.h"

using namespace testing_support;
using convert::Action;
using convert::SkipReason;
using convert::TwinDifference;
using convert::TwinState;
using files::posix::HostSystemCalls;

namespace {

// What the hooks below act on: the twin's name, and the user's edit that is swapped in.
struct Race {
  std::string tree, twin = "!a.txt", edit;
  bool twin_opened = false, swapped = false;
};
Race race;

// Swaps the user's edit and the twin's file, in one step, as a racer with RENAME_EXCHANGE does.
void SwapInTheEdit() {
  race.swapped = true;
  const std::string twin = race.tree + "/" + race.twin;
  ASSERT_EQ(HostSystemCalls().renameat2(AT_FDCWD, race.edit.c_str(), AT_FDCWD, twin.c_str(), RENAME_EXCHANGE), 0);
}

class TwinRace : public Twins {
 protected:
  // "t/a.txt" with its exact twin, and the user's edit "t/edit" beside them.
  void SetUp() override {
    Twins::SetUp();
    race = Race{};
    race.tree = At("t");
    race.edit = In(race.tree, "edit");
    MakeFolders(race.tree);
    WriteFile(In(race.tree, "a.txt"), "abc");
    Walk(Action::Convert, race.tree);
    WriteFile(race.edit, "the user's edit");
  }
};

// The removal's last look at the twin's name answers "the file compared"; at once the user's edit
// takes the name. The edit stays, at the twin's name; the compared file is left where the racer
// put it.
TEST_F(TwinRace, CleanKeepsAFileSwappedInAfterTheLastLook) {
  {
    SystemCallOverride override_calls;
    override_calls.Table().openat = [](int folder, const char* path, int flags, mode_t mode) {
      if (race.twin == path) race.twin_opened = true;  // for the comparison
      return HostSystemCalls().openat(folder, path, flags, mode);
    };
    override_calls.Table().fstatat = [](int folder, const char* path, struct stat* status, int flags) {
      const int result = HostSystemCalls().fstatat(folder, path, status, flags);
      if (race.twin == path && race.twin_opened && !race.swapped) SwapInTheEdit();
      return result;
    };
    Walk(Action::Clean, race.tree, 1);
  }
  ASSERT_TRUE(race.swapped);
  EXPECT_EQ(Content(In(race.tree, "!a.txt")), "the user's edit");
  EXPECT_EQ(Of(In(race.tree, "a.txt")).twin, TwinState::Kept);
  EXPECT_EQ(Of(In(race.tree, "a.txt")).difference, TwinDifference::Changed);
  EXPECT_EQ(ListTree(race.tree), (std::vector<std::string>{"!a.txt", "a.txt", "edit"}));
}

// The edit is swapped in as the removal takes the twin's name, and the name is taken once more
// before the edit can go back: the edit is kept beside it, under a name the outcome gives.
TEST_F(TwinRace, AFileThatCannotGoBackKeepsAVisibleName) {
  {
    SystemCallOverride override_calls;
    override_calls.Table().renameat2 = [](int from_folder, const char* from, int to_folder, const char* to,
                                          unsigned flags) {
      const bool aside = race.twin == from && !race.swapped;
      if (aside) SwapInTheEdit();
      const int result = HostSystemCalls().renameat2(from_folder, from, to_folder, to, flags);
      if (aside) WriteFile(race.tree + "/" + race.twin, "yet another file");
      return result;
    };
    Walk(Action::Clean, race.tree, 1);
  }
  ASSERT_TRUE(race.swapped);
  EXPECT_EQ(Content(In(race.tree, "!a.txt")), "yet another file");
  EXPECT_EQ(Content(In(race.tree, "!a.txt.kept")), "the user's edit");
  EXPECT_EQ(Of(In(race.tree, "a.txt")).moved_to, In(race.tree, "!a.txt.kept"));
  EXPECT_EQ(ListTree(race.tree), (std::vector<std::string>{"!a.txt", "!a.txt.kept", "a.txt", "edit"}));
}

// Every interleaving of a racer with the clean, at the granularity of the calls that name a file:
// for each set of moments (before the run, and after each such call), the user's edit is swapped
// with whatever stands at the twin's name at each of them. More swaps between two calls are the same
// as one or none. Whatever the moments, the edit's bytes stay in the folder, at one of the names it
// may have (its own, the twin's, or the kept one beside it), and the source is untouched.
TEST_F(TwinRace, CleanKeepsTheEditWhereverTheSwapsFall) {
  static unsigned calls, moments;
  static const auto swap_at_a_chosen_moment = [] {
    if ((moments >> calls++ & 1) == 0) return;
    const std::string twin = race.tree + "/" + race.twin;
    race.swapped |= HostSystemCalls().renameat2(AT_FDCWD, race.edit.c_str(), AT_FDCWD, twin.c_str(),
                                                 RENAME_EXCHANGE) == 0;  // none while the twin is aside
  };
  const auto clean = [this](unsigned chosen) {
    for (const std::string& name : ListTree(race.tree)) ASSERT_EQ(::unlink(In(race.tree, name).c_str()), 0);
    WriteFile(In(race.tree, "a.txt"), "abc");
    WriteFile(In(race.tree, race.twin), Bytes{0x9f, 0x9e, 0x9d});
    WriteFile(race.edit, "the user's edit");
    calls = 0, moments = chosen, race.swapped = false;
    SystemCallOverride override_calls;
    override_calls.Table().openat = [](int folder, const char* path, int flags, mode_t mode) {
      const int result = HostSystemCalls().openat(folder, path, flags, mode);
      swap_at_a_chosen_moment();
      return result;
    };
    override_calls.Table().fstatat = [](int folder, const char* path, struct stat* status, int flags) {
      const int result = HostSystemCalls().fstatat(folder, path, status, flags);
      swap_at_a_chosen_moment();
      return result;
    };
    override_calls.Table().renameat2 = [](int from_folder, const char* from, int to_folder, const char* to,
                                          unsigned flags) {
      const int result = HostSystemCalls().renameat2(from_folder, from, to_folder, to, flags);
      swap_at_a_chosen_moment();
      return result;
    };
    override_calls.Table().unlinkat = [](int folder, const char* path, int flags) {
      const int result = HostSystemCalls().unlinkat(folder, path, flags);
      swap_at_a_chosen_moment();
      return result;
    };
    swap_at_a_chosen_moment();  // before the run
    Walk(Action::Clean, race.tree, 1);
  };
  clean(0);
  ASSERT_TRUE(Of(In(race.tree, "a.txt")).twin == TwinState::Removed);
  const unsigned moments_of_a_run = calls;
  ASSERT_GT(moments_of_a_run, 3u);
  ASSERT_LT(moments_of_a_run, 16u);
  unsigned removed = 0, kept = 0;
  for (unsigned chosen = 1; chosen < 1u << moments_of_a_run; ++chosen) {
    clean(chosen);
    const TwinState twin = Of(In(race.tree, "a.txt")).twin;
    removed += twin == TwinState::Removed, kept += twin == TwinState::Kept;
    int edits = 0;
    for (const std::string& name : ListTree(race.tree)) {
      EXPECT_TRUE(name == "a.txt" || name == "edit" || name == race.twin || name == race.twin + ".kept")
          << name << ", swaps at the moments " << chosen;
      if (Content(In(race.tree, name)) == "the user's edit") ++edits;
    }
    EXPECT_EQ(edits, 1) << "swaps at the moments " << chosen;
    EXPECT_EQ(Content(In(race.tree, "a.txt")), "abc");
  }
  EXPECT_GT(removed, 0u);  // the compared twin, where the swaps left it at its name
  EXPECT_GT(kept, 0u);
}

TEST_F(Twins, TheSourceReadThroughALinkToItsTwinIsNoTwin) {
  ExpectTheSourceItselfIsNoTwin([](const std::string& existing, const std::string& name) {
    ASSERT_EQ(::symlink(existing.c_str(), name.c_str()), 0);
  });
}

// Permission bits are part of being in step: a twin whose source was made private since is
// reported by Check and narrowed in place by Update, its bytes, node and time untouched; a twin
// narrower than its source stays as it is.
TEST_F(Twins, ATwinMoreOpenThanItsSourceIsNarrowedInPlace) {
  const std::string tree = LayTree();
  ASSERT_EQ(::chmod(In(tree, "a.txt").c_str(), 0600), 0);
  ASSERT_EQ(::chmod(In(tree, "c.bmp").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(In(tree, "!c.bmp").c_str(), 0600), 0);
  struct stat before, after;
  ASSERT_EQ(::stat(In(tree, "!a.txt").c_str(), &before), 0);
  Walk(Action::Check, tree);
  EXPECT_EQ(Of(In(tree, "a.txt")).twin, TwinState::Differs);
  EXPECT_EQ(Of(In(tree, "a.txt")).difference, TwinDifference::Access);
  EXPECT_EQ(Of(In(tree, "c.bmp")).twin, TwinState::Exact);
  environment.dry_run = true;
  Walk(Action::Update, tree);
  EXPECT_EQ(Of(In(tree, "a.txt")).difference, TwinDifference::Access);
  ASSERT_EQ(::stat(In(tree, "!a.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 0777, 0644u);
  environment.dry_run = false;
  Walk(Action::Update, tree);
  EXPECT_EQ(Of(In(tree, "a.txt")).twin, TwinState::UpToDate);
  EXPECT_EQ(Of(In(tree, "a.txt")).difference, TwinDifference::Access);
  EXPECT_EQ(Of(In(tree, "c.bmp")).difference, TwinDifference::None);
  ASSERT_EQ(::stat(In(tree, "!a.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 0777, 0600u);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  ASSERT_EQ(::stat(In(tree, "!c.bmp").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 0777, 0600u);
  Walk(Action::Check, tree);
  EXPECT_EQ(Of(In(tree, "a.txt")).twin, TwinState::Exact);
}

// Sets the folder's append-only flag for its life, where this process and the file system may.
class AppendOnly {
 public:
  explicit AppendOnly(const std::string& path) : folder_(::open(path.c_str(), O_RDONLY | O_DIRECTORY)) {
    int flags = 0;
    set_ = folder_ >= 0 && ::ioctl(folder_, FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags |= FS_APPEND_FL, ::ioctl(folder_, FS_IOC_SETFLAGS, &flags) == 0);
  }
  ~AppendOnly() {
    int flags = 0;
    if (set_ && ::ioctl(folder_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_APPEND_FL;
      ::ioctl(folder_, FS_IOC_SETFLAGS, &flags);
    }
    if (folder_ >= 0) ::close(folder_);
  }
  bool Set() const { return set_; }

 private:
  int folder_;
  bool set_ = false;
};

// In an append-only folder a file can be added but never renamed or removed: a replace would
// leave a temporary file there for good. The folder's flags are asked before anything is named.
TEST_F(Twins, AnAppendOnlyFolderIsRefusedBeforeAnythingIsNamed) {
  const std::string tree = At("t");
  MakeFolders(tree);
  WriteFile(In(tree, "a.txt"), "abc");
  WriteFile(In(tree, "!a.txt"), "old");
  AppendOnly flag(tree);
  if (!flag.Set()) GTEST_SKIP() << "no append-only folders here (needs root and a file system with the flag)";
  WriteFile(In(tree, "b.txt"), "new");
  for (bool dry_run : {true, false}) {
    environment.dry_run = dry_run;
    for (Action action : {Action::Convert, Action::Update}) {
      Walk(action, tree);
      EXPECT_EQ(Of(In(tree, "a.txt")).reason, SkipReason::OutputAppendOnly) << dry_run;
    }
  }
  // A file that takes the output's name only after the listing is met in the replace itself,
  // still before the output is named.
  WriteFile(In(tree, "c.txt"), "late");
  {
    SystemCallOverride override_calls;
    override_calls.Table().linkat = [](int from_folder, const char* from, int to_folder, const char* to, int flags) {
      if (std::string(to) == "!c.txt") {
        const int made = HostSystemCalls().openat(to_folder, to, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (made >= 0) HostSystemCalls().close(made);
      }
      return HostSystemCalls().linkat(from_folder, from, to_folder, to, flags);
    };
    Walk(Action::Convert, tree);
  }
  EXPECT_EQ(Of(In(tree, "c.txt")).reason, SkipReason::OutputAppendOnly);
  EXPECT_EQ(Content(In(tree, "!a.txt")), "old");
  EXPECT_EQ(Content(In(tree, "!b.txt")), "\x92\x9b\x89");  // a new file may still be added
  EXPECT_EQ(ListTree(tree), (std::vector<std::string>{"!a.txt", "!b.txt", "!c.txt", "a.txt", "b.txt", "c.txt"}));
}

}  // namespace
