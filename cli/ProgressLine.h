// The progress line on standard error: files done, bytes done and the rate; once every file of
// the run is counted, files done of the total and the time left. Redrawn in place at most ten
// times a second by a thread of its own, and erased at the end. A walk counts its files as it
// lists its folders, so until it has listed them all the line shows no total: a total that is
// still growing would be wrong, and the bytes to come are never known.
//
// Contract: a disabled line draws nothing but still passes report lines through Print(). Plan(),
// AllPlanned(), Done() and Print() may be called from any thread. Report lines go through
// Print(), which erases the line first when the report shares the terminal, so the two never
// mix. A report line that cannot be written because the stream's reader has gone (a broken pipe)
// marks the output broken and runs the function given to OnBrokenOutput(), once, on the thread
// that wrote: the run is then to stop, as a reader of its report no longer exists.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace cli {

// "4.0 KiB", "12.3 MiB": bytes for people.
std::string HumanBytes(double bytes);

// "1 file", "2 files", "0 bytes": a count and its noun, singular for 1.
std::string Counted(std::uint64_t count, std::string_view noun);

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

  // Adds files to the total.
  void Plan(std::uint64_t files);
  // Every file of the run is planned: the total is known.
  void AllPlanned();
  // One planned file is dealt with.
  void Done(std::uint64_t bytes);

  // Writes `text` to `stream`, with the progress line out of the way.
  void Print(std::FILE* stream, std::string_view text);

  // Set before the run starts: what a broken output is to do.
  void OnBrokenOutput(std::function<void()> action) { on_broken_output_ = std::move(action); }
  // True once a report line met a broken pipe.
  bool OutputBroken() const { return output_broken_; }

 private:
  void Redraw();  // with mutex_ held

  const bool enabled_;
  const bool report_on_terminal_;
  std::atomic<std::uint64_t> planned_files_{0}, done_files_{0}, done_bytes_{0};
  std::atomic<bool> all_planned_{false}, output_broken_{false};
  std::function<void()> on_broken_output_;
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool drawn_ = false;
  std::thread thread_;
};

}  // namespace cli
