// The progress line on standard error: files done of total, bytes, rate and time left, redrawn
// in place at most ten times a second by a thread of its own, and erased at the end.
//
// Contract: a disabled line draws nothing but still passes report lines through Print(). Plan()
// and Done() may be called from any thread. Report lines go through Print(), which erases the
// line first when the report shares the terminal, so the two never mix.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace cli {

// "4.0 KiB", "12.3 MiB": bytes for people.
std::string HumanBytes(double bytes);

class ProgressLine {
 public:
  // `report_on_terminal`: standard output is the same kind of terminal, so lines printed there
  // must not land in the middle of the progress line.
  ProgressLine(bool enabled, bool report_on_terminal);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Start();
  // Erases the line and stops redrawing.
  void Stop();

  // Adds files and bytes to the total.
  void Plan(std::uint64_t files, std::uint64_t bytes);
  // One planned file is dealt with.
  void Done(std::uint64_t bytes);

  // Writes `text` to `stream`, with the progress line out of the way.
  void Print(std::FILE* stream, std::string_view text);

 private:
  void Redraw();  // with mutex_ held

  const bool enabled_;
  const bool report_on_terminal_;
  std::atomic<std::uint64_t> planned_files_{0}, planned_bytes_{0}, done_files_{0}, done_bytes_{0};
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool drawn_ = false;
  std::thread thread_;
};

}  // namespace cli
