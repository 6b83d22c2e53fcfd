#include "WorkerPool.h"

#include <filesystem>
#include <system_error>

#include "Conversion.h"

namespace cli {

std::uint64_t SourceSize(const std::string& path) {
  std::error_code error;
  auto size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

WorkerPool::WorkerPool(Settings settings) : settings_(std::move(settings)) {
  if (!settings_.convert) settings_.convert = convert::ConvertFile;
  if (!settings_.size_of) settings_.size_of = SourceSize;
  if (settings_.workers == 0) settings_.workers = 1;
  threads_.reserve(settings_.workers);
  for (unsigned i = 0; i < settings_.workers; ++i) threads_.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() {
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
  {
    std::lock_guard lock(mutex_);
    if (stopped_) {
      ++dropped_;
      return;
    }
    queue_.push_back({source, output, size});
  }
  if (settings_.on_queued) settings_.on_queued(size);
  work_ready_.notify_one();
}

void WorkerPool::Finish() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void WorkerPool::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped_ += queue_.size();
    queue_.clear();
  }
  work_ready_.notify_all();
  idle_.notify_all();
}

std::uint64_t WorkerPool::Dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

bool WorkerPool::CanStartNext() const {
  if (stopped_ || queue_.empty()) return false;
  // In order: the head waits for room rather than letting smaller files pass it, so a file
  // larger than the budget is not held back for ever.
  return running_ == 0 || in_flight_bytes_ + queue_.front().size <= settings_.memory_budget;
}

void WorkerPool::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return closing_ || CanStartNext(); });
    if (!CanStartNext()) return;  // closing, and nothing more to take
    Item item = std::move(queue_.front());
    queue_.pop_front();
    in_flight_bytes_ += item.size;
    ++running_;
    lock.unlock();
    settings_.convert(item.source, item.output);
    if (settings_.on_finished) settings_.on_finished(item.size);
    lock.lock();
    in_flight_bytes_ -= item.size;
    --running_;
    work_ready_.notify_all();
    if (queue_.empty() && running_ == 0) idle_.notify_all();
  }
}

}  // namespace cli
