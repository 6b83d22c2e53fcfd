// Folder walks run in parallel on real trees: the same bytes as one thread gives, every file once,
// chained names in listing order (also in a large folder shared by workers), a stop that drops
// what is queued and is seen between the files of a chain, and a slow file's folder shared while
// the report waits for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "convert/Conversion.h"
#include "convert/FolderRun.h"
#include "tests/convert/FolderRunHelpers.h"
#include "tests/convert/RecordingObserver.h"
#include "tests/support/TestSupport.h"

using namespace testing_support;

namespace {

class FolderRunTest : public TempFolderTest {
 protected:
  // A tree of `folders` folders (some nested) with `files` accepted files each, and chained names
  // at the top: "!!a.txt" -> "!a.txt" -> "a.txt" under Encode.
  void LayTree(const std::string& top, int folders, int files) {
    MakeFolders(top);
    for (int f = 0; f < folders; ++f) {
      std::string folder = top + "/d" + std::to_string(f % 7) + (f >= 7 ? "/e" + std::to_string(f) : "");
      MakeFolders(folder);
      for (int i = 0; i < files; ++i)
        WriteFile(folder + "/!f" + std::to_string(i) + ".dat", std::string(100 + i, char('a' + f % 26)));
    }
    WriteFile(top + "/!!a.txt", "first");
    WriteFile(top + "/!a.txt", "second");
    WriteFile(top + "/!!!b.txt", "one");
    WriteFile(top + "/!!b.txt", "two");
    WriteFile(top + "/!b.txt", "three");
  }

  // A run that is stopped once `stop_at` files are done: the files done, and those dropped.
  std::pair<int, std::uint64_t> RunStoppedAt(const std::string& top, unsigned workers, int stop_at) {
    struct Stopper : convert::ConversionObserver {
      convert::FolderRun* run = nullptr;
      int stop_at = 0;
      std::atomic<int> seen{0};
      void FileDone(const convert::FileOutcome&) override {
        if (++seen == stop_at) run->Stop();
      }
    } stopper;
    stopper.stop_at = stop_at;
    convert::ConversionEnvironment environment;
    environment.observer = &stopper;
    convert::FolderRun run(convert::Direction::Encode, {workers}, environment);
    stopper.run = &run;
    run.Add(top);
    run.Finish();
    return {stopper.seen.load(), run.Dropped()};
  }
};

TEST_F(FolderRunTest, ParallelRunsGiveTheBytesOfOneRunInListingOrder) {
  LayTree(At("one"), 20, 15);
  convert::ProcessTarget(At("one"), convert::ModeEncode);
  const auto expected = Contents(At("one"));
  // The chain ran in listing order: "!a.txt" was first written from "!!a.txt", then converted.
  EXPECT_EQ(expected.at("a.txt"), (Bytes{'f', 'i', 'r', 's', 't'}));
  for (int round = 0; round < 10; ++round) {
    std::string top = At("p" + std::to_string(round));
    LayTree(top, 20, 15);
    auto outcomes = RunParallel(top, 8);
    EXPECT_EQ(outcomes.size(), 20u * 15u + 5u);  // each source once, no output visited
    EXPECT_EQ(Contents(top), expected) << "round " << round;
  }
}

// A folder larger than one worker's share is cut into pieces of its groups: chains still run in
// listing order, whichever piece they fall in.
TEST_F(FolderRunTest, ALargeFolderIsSharedAndItsChainsStayInOrder) {
  auto lay = [&](const std::string& top) {
    MakeFolders(top);
    for (int i = 0; i < 700; ++i) {
      const std::string n = std::to_string(i);
      WriteFile(top + "/!f" + n + ".dat", "file " + n);
      if (i % 10 == 0) WriteFile(top + "/!!f" + n + ".dat", "first of " + n);
    }
  };
  lay(At("one"));
  convert::ProcessTarget(At("one"), convert::ModeEncode);
  const auto expected = Contents(At("one"));
  const std::string first = "first of 0";  // "!!f0.dat" -> "!f0.dat" -> "f0.dat": negated twice
  EXPECT_EQ(expected.at("f0.dat"), Bytes(first.begin(), first.end()));
  for (unsigned workers : {2u, 8u, 15u}) {
    const std::string top = At("p" + std::to_string(workers));
    lay(top);
    EXPECT_EQ(RunParallel(top, workers).size(), 770u);
    EXPECT_EQ(Contents(top), expected) << workers << " workers";
  }
}

// Workers start as work comes: a small folder asked of many workers starts only a few.
TEST_F(FolderRunTest, NoMoreWorkersStartThanThereIsWorkFor) {
  MakeFolders(At("small"));
  for (int i = 0; i < 5; ++i) WriteFile(At("small/!f" + std::to_string(i) + ".dat"), "abc");
  RecordingObserver observer;
  convert::ConversionEnvironment environment;
  environment.observer = &observer;
  convert::FolderRun run(convert::Direction::Encode, {64}, environment);
  run.Add(At("small"));
  run.Finish();
  EXPECT_EQ(observer.outcomes.size(), 5u);
  EXPECT_LE(run.Workers(), 2u);
}

// A run of no workers converts on the calling thread, which alone may let messages through: a run
// of worker threads would call the hook on them, so it is refused when made.
TEST_F(FolderRunTest, OnlyARunOnTheCallingThreadLetsMessagesThrough) {
  MakeFolders(At("t/sub"));
  for (auto file : {"t/!a.txt", "t/sub/!b.txt"}) WriteFile(At(file), "abc");
  std::vector<std::thread::id> threads;
  convert::ConversionEnvironment environment;
  environment.let_messages_through = [&] { threads.push_back(std::this_thread::get_id()); };
  EXPECT_THROW(convert::FolderRun(convert::Direction::Encode, {1}, environment), std::invalid_argument);
  convert::FolderRun run(convert::Direction::Encode, {0}, environment);
  run.Add(At("t"));
  run.Finish();
  EXPECT_EQ(run.Workers(), 0u);
  EXPECT_EQ(threads, std::vector<std::thread::id>(2, std::this_thread::get_id()));
  EXPECT_TRUE(Exists(At("t/sub/b.txt")));
}

TEST_F(FolderRunTest, StopDropsWhatIsQueuedAndCountsIt) {
  LayTree(At("t"), 10, 20);
  auto [seen, dropped] = RunStoppedAt(At("t"), 1, 3);
  EXPECT_LT(seen, 10);
  EXPECT_GT(dropped, 0u);
}

// A chain of names is one group on one worker: a stop is seen between its files, not at its end.
TEST_F(FolderRunTest, StopIsSeenBetweenTheFilesOfAChain) {
  constexpr int kLength = 30;
  MakeFolders(At("chain"));
  for (int i = 1; i <= kLength; ++i) WriteFile(At("chain/" + std::string(i, '!') + "a.txt"), std::to_string(i));
  auto [seen, dropped] = RunStoppedAt(At("chain"), 4, 2);
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(dropped, kLength - 2u);
}

TEST_F(FolderRunTest, TheWholeWalkIsToldOnceEveryFolderIsListed) {
  // Two walks, one of 30 folders: `whole` comes once, last, after every folder's files were
  // counted, on one worker (listed in Finish()) and on many (listed as they are added).
  LayTree(At("a"), 30, 4);
  LayTree(At("b"), 3, 2);
  for (unsigned workers : {1u, 8u}) {
    std::mutex mutex;
    std::uint64_t counted = 0;
    int wholes = 0;
    bool after_whole = false;
    RecordingObserver observer;
    convert::ConversionEnvironment environment;
    environment.observer = &observer;
    convert::FolderRun::Settings settings{workers, [&](std::uint64_t files, bool whole) {
                                            std::lock_guard lock(mutex);
                                            if (wholes > 0) after_whole = true;
                                            counted += files;
                                            wholes += whole;
                                          }};
    convert::FolderRun run(convert::Direction::Encode, std::move(settings), environment);
    run.Add(At("a"));
    run.Add(At("b"));
    run.Finish();
    EXPECT_EQ(wholes, 1) << workers;
    EXPECT_FALSE(after_whole) << workers;
    EXPECT_EQ(counted, observer.outcomes.size()) << workers;
    EXPECT_EQ(counted, 30u * 4u + 5u + 3u * 2u + 5u) << workers;
  }
}

// While the report waits for a slow file and its window is full, the other worker takes over the
// files after it that its worker has not begun; the report is still in listing order.
TEST_F(FolderRunTest, WhileTheReportWaitsForASlowFileAnotherWorkerTakesTheFilesAfterIt) {
  constexpr int kFiles = 64;
  MakeFolders(At("slow"));
  for (int i = 0; i < kFiles; ++i) WriteFile(At("slow/!f" + std::to_string(i) + ".dat"), "abc");
  std::vector<std::string> listed;  // the names in listing order
  for (int i = 0; i < kFiles; ++i) listed.push_back("!f" + std::to_string(i) + ".dat");
  std::sort(listed.begin(), listed.end());
  // Lines long enough that the other worker's own run fills the window; the first file waits
  // until that worker has done files of the first run too, or long after it should have.
  struct Slow : RecordingObserver {
    static std::string Name(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }
    std::string first;  // its name
    mutable std::mutex mutex;
    mutable std::condition_variable others_done;
    mutable int others = 0, before_first = 0;
    void Prepare(const convert::FileOutcome& outcome, std::string& prepared) const override {
      prepared.assign(100 * 1024, 'x');
      std::unique_lock lock(mutex);
      if (Name(outcome.source) != first) {
        ++others;
        others_done.notify_all();
      } else {
        others_done.wait_for(lock, std::chrono::seconds(30), [&] { return others > kFiles / 2 + 8; });
        before_first = others;
      }
    }
  } slow;
  slow.first = listed.front();
  convert::ConversionEnvironment environment;
  environment.observer = &slow;
  convert::FolderRun run(convert::Direction::Encode, {2}, environment);
  run.Add(At("slow"));
  run.Finish();
  EXPECT_GT(slow.before_first, kFiles / 2 + 8);
  ASSERT_EQ(slow.outcomes.size(), listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(Slow::Name(slow.outcomes[i].source), listed[i]);
}

}  // namespace
