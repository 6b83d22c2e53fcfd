// The worker pool with a watched stand-in for the conversion: files run in parallel, the bytes
// under way stay within the budget, a file above the budget runs alone, and a stop takes no new
// file but lets the ones under way finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "WorkerPool.h"

namespace {

using namespace std::chrono_literals;

std::string Numbered(const char* stem, int number) {
  std::string name = stem;
  name += std::to_string(number);
  return name;
}

// Records what the pool has under way at once. Sizes come from a table keyed by source name.
class WatchedConversion {
 public:
  explicit WatchedConversion(std::map<std::string, std::uint64_t> sizes) : sizes_(std::move(sizes)) {}

  cli::WorkerPool::Settings Settings(unsigned workers, std::uint64_t budget) {
    cli::WorkerPool::Settings settings;
    settings.workers = workers;
    settings.memory_budget = budget;
    budget_ = budget;
    settings.size_of = [this](const std::string& path) { return sizes_.at(path); };
    settings.convert = [this](const std::string& source, const std::string&) { Convert(source); };
    return settings;
  }

  // Each conversion waits, up to a limit, for a second one to be under way, so a pool that could
  // run two at once is seen doing so.
  void Convert(const std::string& source) {
    std::unique_lock lock(mutex_);
    std::uint64_t size = sizes_.at(source);
    running_sizes_.push_back(size);
    order_.push_back(source);
    std::uint64_t in_flight = 0;
    bool any_above_budget = false;
    for (auto running : running_sizes_) {
      in_flight += running;
      any_above_budget = any_above_budget || running > budget_;
    }
    if (any_above_budget && running_sizes_.size() > 1) large_file_shared_the_pool_ = true;
    if (!any_above_budget) max_in_flight_ = std::max(max_in_flight_, in_flight);
    max_running_ = std::max<std::size_t>(max_running_, running_sizes_.size());
    changed_.notify_all();
    changed_.wait_for(lock, hold_, [&] { return running_sizes_.size() > 1; });
    running_sizes_.erase(std::find(running_sizes_.begin(), running_sizes_.end(), size));
    changed_.notify_all();
  }

  std::uint64_t budget_ = 100;
  std::chrono::milliseconds hold_ = 20ms;
  std::uint64_t max_in_flight_ = 0;  // of the moments when no file above the budget ran
  std::size_t max_running_ = 0;
  bool large_file_shared_the_pool_ = false;
  std::vector<std::string> order_;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint64_t> running_sizes_;
  std::map<std::string, std::uint64_t> sizes_;
};

TEST(WorkerPool, RunsFilesInParallelWithinTheMemoryBudget) {
  std::map<std::string, std::uint64_t> sizes;
  for (int i = 0; i < 24; ++i) sizes[Numbered("small", i)] = 10 + (i * 7) % 41;
  sizes["large"] = 500;  // above the budget: must run alone
  sizes["medium"] = 90;
  WatchedConversion watched(sizes);
  {
    cli::WorkerPool pool(watched.Settings(8, 100));
    for (int i = 0; i < 12; ++i) pool.Submit(Numbered("small", i), "out");
    pool.Submit("large", "out");
    pool.Submit("medium", "out");
    for (int i = 12; i < 24; ++i) pool.Submit(Numbered("small", i), "out");
    pool.Finish();
    EXPECT_EQ(pool.Dropped(), 0u);
  }
  EXPECT_EQ(watched.order_.size(), sizes.size());
  EXPECT_GE(watched.max_running_, 2u);
  EXPECT_FALSE(watched.large_file_shared_the_pool_);
  EXPECT_LE(watched.max_in_flight_, 100u);
}

TEST(WorkerPool, OneWorkerKeepsTheSubmittedOrder) {
  std::map<std::string, std::uint64_t> sizes{{"c", 1}, {"a", 1}, {"b", 1}};
  WatchedConversion watched(sizes);
  watched.hold_ = 0ms;
  {
    cli::WorkerPool pool(watched.Settings(1, 100));
    for (const char* name : {"c", "a", "b"}) pool.Submit(name, "out");
    pool.Finish();
  }
  EXPECT_EQ(watched.order_, (std::vector<std::string>{"c", "a", "b"}));
}

TEST(WorkerPool, SpreadsTheWorkersOverFolders) {
  // Three workers are held on files of folder w/ while x/, y/ and z/ are queued; once let go,
  // each must take the first file of a folder of its own.
  std::mutex mutex;
  std::condition_variable changed;
  bool gate_open = false;
  std::vector<std::string> order;
  cli::WorkerPool::Settings settings;
  settings.workers = 3;
  settings.size_of = [](const std::string&) { return 1; };
  settings.convert = [&](const std::string& source, const std::string&) {
    std::unique_lock lock(mutex);
    order.push_back(source);
    changed.notify_all();
    if (source[0] == 'w') {
      changed.wait(lock, [&] { return gate_open; });
    } else {
      // The first three of the other folders stay under way until all three are.
      changed.wait_for(lock, 10s, [&] { return order.size() >= 6; });
    }
  };
  cli::WorkerPool pool(settings);
  for (int i = 0; i < 3; ++i) pool.Submit(Numbered("w/", i), "out");
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return order.size() == 3; }));
  }
  for (const char* folder : {"x/", "y/", "z/"})
    for (int i = 0; i < 4; ++i) pool.Submit(Numbered(folder, i), "out");
  {
    std::lock_guard lock(mutex);
    gate_open = true;
  }
  changed.notify_all();
  pool.Finish();
  ASSERT_EQ(order.size(), 15u);
  EXPECT_EQ(std::set<std::string>({order[3], order[4], order[5]}), (std::set<std::string>{"x/0", "y/0", "z/0"}));
}

TEST(WorkerPool, StopTakesNoNewFileAndLetsTheFilesUnderWayFinish) {
  std::map<std::string, std::uint64_t> sizes;
  for (int i = 0; i < 10; ++i) sizes[Numbered("f", i)] = 1;
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0, finished = 0;
  bool release = false;
  cli::WorkerPool::Settings settings;
  settings.workers = 2;
  settings.size_of = [&](const std::string& path) { return sizes.at(path); };
  settings.convert = [&](const std::string&, const std::string&) {
    std::unique_lock lock(mutex);
    ++started;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    ++finished;
  };
  cli::WorkerPool pool(settings);
  for (int i = 0; i < 10; ++i) pool.Submit(Numbered("f", i), "out");
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return started == 2; }));
  }
  pool.Stop();
  pool.Submit("f9", "out");  // after the stop: dropped at once
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  pool.Finish();
  EXPECT_EQ(started, 2);
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(pool.Dropped(), 9u);
}

}  // namespace
