// Parallel folder walks on Linux, where each worker takes a descriptor table of its own: the same
// bytes with tables of their own, and where the system refuses them (no unshare, no openat2); a
// folder another worker reopens is found only as itself, never through a link.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "convert/Conversion.h"
#include "convert/FolderRun.h"
#include "tests/convert/FolderRunHelpers.h"
#include "tests/files/posix/SystemCallOverride.h"
#include "tests/support/TestSupport.h"

using namespace testing_support;
using convert::SkipReason;

namespace {

const files::posix::SystemCallTable& Host() { return files::posix::HostSystemCalls(); }

std::atomic<int> tables_taken{0};
std::atomic<int> reopens{0};
std::string swapped_folder;  // replaced at the first reopen: by a folder, or by a link to `outside`
std::string outside;

class FolderRunPosix : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    tables_taken = 0;
    reopens = 0;
    swapped_folder.clear();
    calls.Table().unshare = [](int flags) {
      const int done = Host().unshare(flags);
      if (done == 0 && flags == CLONE_FILES) ++tables_taken;
      return done;
    };
    calls.Table().openat2 = [](int folder, const char* path, void* how, size_t size) {
      if (folder != AT_FDCWD && ++reopens == 1 && !swapped_folder.empty()) {
        std::filesystem::rename(swapped_folder, swapped_folder + ".moved");
        if (outside.empty()) {
          std::filesystem::create_directory(swapped_folder);
        } else {
          std::filesystem::create_directory_symlink(outside, swapped_folder);
        }
      }
      return Host().openat2(folder, path, how, size);
    };
  }

  // A folder "big" of 800 files, enough to be shared by all the workers, beside a few small ones.
  void Lay(const std::string& top) {
    MakeFolders(top + "/big");
    for (int f = 0; f < 6; ++f) MakeFolders(top + "/d" + std::to_string(f));
    for (int i = 0; i < 800; ++i) WriteFile(top + "/big/!f" + std::to_string(i) + ".dat", "big " + std::to_string(i));
    for (int f = 0; f < 6; ++f) {
      for (int i = 0; i < 20; ++i) WriteFile(top + "/d" + std::to_string(f) + "/!g" + std::to_string(i) + ".txt", "small");
    }
  }

  SystemCallOverride calls;
};

TEST_F(FolderRunPosix, OwnTablesAndTheSharedOneGiveTheBytesOfOneRun) {
  Lay(At("one"));
  convert::ProcessTarget(At("one"), convert::ModeEncode);
  const auto expected = Contents(At("one"));
  const std::size_t descriptors_before = std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
  struct Case {
    const char* name;
    bool refuse_unshare, no_openat2;
    bool own_tables;
  } cases[] = {
      {"own tables", false, false, true},
      {"unshare refused (seccomp)", true, false, false},
      {"no openat2 (old kernel)", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refuse_unshare) calls.Table().unshare = [](int) { return errno = EPERM, -1; };
    if (c.no_openat2) calls.Table().openat2 = [](int, const char*, void*, size_t) { return errno = ENOSYS, -1; };
    tables_taken = 0;
    reopens = 0;
    const std::string top = At(std::string("p-") + (c.refuse_unshare ? "refused" : c.no_openat2 ? "old" : "own"));
    Lay(top);
    const auto outcomes = RunParallel(top, 8);
    EXPECT_EQ(outcomes.size(), 920u);
    for (const auto& outcome : outcomes) EXPECT_TRUE(outcome.converted) << outcome.source;
    EXPECT_EQ(Contents(top), expected);
    if (c.own_tables) {
      EXPECT_GT(tables_taken, 1);
      EXPECT_GT(reopens, 0) << "no worker took a folder another opened";
    } else {
      EXPECT_EQ(tables_taken, 0);
    }
    // The workers' tables ended with them; the process's holds nothing more than before.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}), descriptors_before);
  }
}

// Between the listing of "big" and another worker's reopen of it, "big" is moved away and a
// folder, or a link to a folder outside, takes its name: the reopen finds no such folder. The
// files taken by that worker are reported as changed; nothing is read or written in the new
// "big" or outside; the files of the worker that listed it are converted where they are.
TEST_F(FolderRunPosix, AReopenedFolderIsFoundOnlyAsItselfNeverThroughALink) {
  for (bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link in its place" : "another folder in its place");
    const std::string top = At(link ? "link" : "folder");
    Lay(top);
    outside.clear();
    if (link) {
      outside = At("outside");
      MakeFolders(outside);
      for (int i = 0; i < 800; ++i) WriteFile(outside + "/!f" + std::to_string(i) + ".dat", "outside");
    }
    const auto outside_before = link ? Contents(outside) : std::map<std::string, Bytes>{};
    reopens = 0;
    swapped_folder = top + "/big";
    const auto outcomes = RunParallel(top, 8);
    swapped_folder.clear();
    ASSERT_GT(reopens, 0);
    EXPECT_EQ(outcomes.size(), 920u);
    int changed = 0;
    for (const auto& outcome : outcomes) {
      if (outcome.converted) continue;
      EXPECT_EQ(outcome.reason, SkipReason::SourceChanged) << outcome.source << " " << outcome.error.message();
      ++changed;
    }
    EXPECT_GT(changed, 0);
    if (link) {
      EXPECT_EQ(Contents(outside), outside_before);
    } else {
      EXPECT_TRUE(ListTree(top + "/big").empty());
    }
    // What was converted in the moved folder is whole.
    for (const auto& [relative, bytes] : Contents(top + "/big.moved")) {
      if (relative[0] != '!') {
        EXPECT_EQ(bytes, Negated(ReadFile(top + "/big.moved/!" + relative))) << relative;
      }
    }
  }
}

}  // namespace
