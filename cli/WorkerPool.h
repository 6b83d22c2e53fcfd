// A bounded pool of worker threads that converts the files of a folder walk in parallel.
//
// Contract: Submit() only queues. A free worker takes the next file of the first folder (in the
// order they were submitted) in which no file is under way, or else of the first folder: the file
// system serialises the creation and renaming of files in one folder, so workers spread over
// folders where they can. Within a folder the files are taken in the order submitted. The bytes
// of the files under way never exceed the memory budget, except for one file larger than the
// budget, which is converted while no other file is under way. Stop() (safe from any thread) makes the
// pool take no new file: what is queued or submitted later is dropped and counted, the files
// under way finish. Finish() returns once nothing is queued or under way. The conversion of one
// file, and the size it is charged, are given at construction, so that tests can watch them.
// The pool starts as many of the workers asked for as the system gives (see Threads.h); when it
// gives none, Submit() converts each file at once on the calling thread, so a run never fails
// for want of threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ConversionEnvironment.h"

namespace cli {

// The size of a file in bytes, 0 when it cannot be had.
std::uint64_t SourceSize(const std::string& path);

class WorkerPool : public convert::FileScheduler {
 public:
  using Conversion = std::function<void(const std::string& source, const std::string& output)>;
  using SizeOf = std::function<std::uint64_t(const std::string& path)>;
  // Told each queued file's size (on the submitting thread) and each finished one's (on a worker).
  using SizeListener = std::function<void(std::uint64_t bytes)>;

  struct Settings {
    unsigned workers = 1;
    std::uint64_t memory_budget = 256ull << 20;
    Conversion convert;  // default: convert::ConvertFile
    SizeOf size_of;      // default: SourceSize
    SizeListener on_queued, on_finished;
  };

  explicit WorkerPool(Settings settings);
  ~WorkerPool() override;  // stops taking files, lets the ones under way finish, joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Submit(const std::string& source, const std::string& output) override;
  void Finish() override;
  void Stop();

  // The number of files dropped by Stop().
  std::uint64_t Dropped() const;

 private:
  struct Item {
    std::string source, output;
    std::uint64_t size;
  };
  struct Folder {
    std::string name;
    std::deque<Item> items;
    unsigned busy = 0;  // files of this folder under way
  };
  // With mutex_ held: the folder whose next file a free worker takes; null when none is queued.
  Folder* Next() const;
  bool CanStartNext() const;
  void Work();
  // Without workers: converts one file on the submitting thread, unless the pool was stopped.
  void ConvertHere(const std::string& source, const std::string& output, std::uint64_t size);

  Settings settings_;
  mutable std::mutex mutex_;
  std::condition_variable work_ready_, idle_;
  std::unordered_map<std::string, Folder> folders_;  // with files queued or under way
  std::deque<Folder*> pending_;                       // with files queued, in submission order
  std::uint64_t queued_ = 0;
  std::uint64_t in_flight_bytes_ = 0;
  unsigned running_ = 0;
  std::uint64_t dropped_ = 0;
  bool stopped_ = false;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace cli
