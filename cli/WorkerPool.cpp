/*
 * Spreads file conversions over a set of threads started at construction. Submit() files each item
 * under its source folder, and pending_ lists the folders that still have items; a worker in
 * Work() picks one through Next(), converts it with the lock released, then books it out and wakes
 * the others. Queue, counters and flags are shared under mutex_, and a queued file moves from
 * queued_ to running_ in one locked step, so Finish() can't see a gap between the two.
 */
#include "WorkerPool.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Conversion.h"
#include "PlatformConstants.h"
#include "Threads.h"

namespace cli {

std::uint64_t SourceSize(const std::string& path) {
  std::int32_t length = convert::FileIO().GetFileLen(path);
  // A zero or negative length falls through to the second lookup. If that fails too, the file is
  // charged 0 bytes and takes nothing from the memory budget.
  if (length > 0) return static_cast<std::uint64_t>(length);
  // 0 also stands for a length beyond 32 bits.
  std::error_code error;
  auto size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

WorkerPool::WorkerPool(Settings settings) : settings_(std::move(settings)) {
  if (!settings_.convert) settings_.convert = convert::ConvertFile;
  if (!settings_.size_of) settings_.size_of = SourceSize;
  if (settings_.workers == 0) settings_.workers = 1;
  // Started last, because a worker may enter Work() at once and read the settings filled in above.
  threads_ = StartThreads(settings_.workers, [this] { Work(); });
}

WorkerPool::~WorkerPool() {
  // Emptying the queue first means that a worker woken by closing_ finds nothing to start and
  // returns. The joins must end before the members go, since the workers use them until then.
  Stop();
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  work_ready_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void WorkerPool::Submit(const std::string& source, const std::string& output) {
  std::uint64_t size = settings_.size_of(source);
  if (threads_.empty()) {
    ConvertHere(source, output, size);
    return;
  }
  auto separator = source.rfind(fileio::kPathSeparator);
  std::string folder_name = separator == std::string::npos ? std::string() : source.substr(0, separator);
  {
    std::lock_guard lock(mutex_);
    if (stopped_) {
      ++dropped_;
      return;
    }
    Folder& folder = folders_[folder_name];
    // An empty queue means the folder is not in pending_, so it is listed once however many files
    // it has. One whose last file is still being converted joins again at the back. The stored
    // pointer stays good because an unordered_map doesn't move its elements when it grows.
    if (folder.items.empty()) {
      folder.name = folder_name;
      pending_.push_back(&folder);
    }
    folder.items.push_back({source, output, size});
    ++queued_;
  }
  if (settings_.on_queued) settings_.on_queued(size);
  work_ready_.notify_one();
}

void WorkerPool::Finish() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queued_ == 0 && running_ == 0; });
}

void WorkerPool::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped_ += queued_;
    queued_ = 0;
    for (Folder* folder : pending_) {
      folder->items.clear();
      // A busy folder must stay in the map: a worker still holds its pointer and erases it when
      // its file is done.
      if (folder->busy == 0) folders_.erase(folder->name);
    }
    pending_.clear();
  }
  work_ready_.notify_all();
  idle_.notify_all();
}

std::uint64_t WorkerPool::Dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

// The lock covers only the check, so Stop() can be called during the conversion; it then affects
// later submissions, not this file.
void WorkerPool::ConvertHere(const std::string& source, const std::string& output, std::uint64_t size) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) {
      ++dropped_;
      return;
    }
  }
  if (settings_.on_queued) settings_.on_queued(size);
  settings_.convert(source, output);
  if (settings_.on_finished) settings_.on_finished(size);
}

WorkerPool::Folder* WorkerPool::Next() const {
  // At most `workers` folders are busy, so the search ends within workers + 1 steps.
  for (Folder* folder : pending_) {
    if (folder->busy == 0) return folder;
  }
  // Every pending folder is busy, so the front one gets another worker: with A and B both busy, A
  // is chosen.
  return pending_.empty() ? nullptr : pending_.front();
}

bool WorkerPool::CanStartNext() const {
  if (stopped_) return false;
  const Folder* next = Next();
  // With a budget of 256 MiB and 200 under way, a next file of 100 waits, as 300 is too much. When
  // nothing runs, any size may start.
  if (next == nullptr) return false;
  // The next file waits for room rather than letting others pass it, so a file larger than the
  // budget is not held back for ever.
  return running_ == 0 || in_flight_bytes_ + next->items.front().size <= settings_.memory_budget;
}

void WorkerPool::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return closing_ || CanStartNext(); });
    if (!CanStartNext()) return;  // closing, and nothing more to take
    // The same folder that CanStartNext() checked, since the lock has been held in between.
    Folder* folder = Next();
    Item item = std::move(folder->items.front());
    folder->items.pop_front();
    // The folder need not be at the front, as Next() may have passed over busy ones, hence the
    // search.
    if (folder->items.empty()) pending_.erase(std::find(pending_.begin(), pending_.end(), folder));
    ++folder->busy;
    --queued_;
    in_flight_bytes_ += item.size;
    ++running_;
    lock.unlock();
    settings_.convert(item.source, item.output);
    if (settings_.on_finished) settings_.on_finished(item.size);
    lock.lock();
    in_flight_bytes_ -= item.size;
    --running_;
    if (--folder->busy == 0 && folder->items.empty()) folders_.erase(folder->name);
    // One finished file can free both a folder and enough bytes for several waiting files, so all
    // workers look again.
    work_ready_.notify_all();
    if (queued_ == 0 && running_ == 0) idle_.notify_all();
  }
}

}  // namespace cli
