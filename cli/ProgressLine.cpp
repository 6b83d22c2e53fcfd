/*
 * Keeps a status line on standard error that a background thread redraws from atomic counters.
 * Start() launches the thread, Plan() and Done() feed it without waiting for a lock, and Stop()
 * erases the line and joins the thread. mutex_ guards drawn_, stopping_ and writes to a shared
 * terminal, so no redraw can fall between an erase and the report line that follows it.
 */
#include "cli/ProgressLine.h"

#include <fmt/format.h>

#include "cli/Terminal.h"

namespace cli {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr char kEraseLine[] = "\r\033[K";

// Rounds to the nearest second before splitting, so 3599.6 gives 1:00:00 and not 59:60; 3725 gives
// 1:02:05.
std::string Duration(double seconds) {
  auto whole = static_cast<long long>(seconds + 0.5);
  if (whole >= 3600) return fmt::format("{}:{:02}:{:02}", whole / 3600, whole / 60 % 60, whole % 60);
  return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

}  // namespace

std::string HumanBytes(double bytes) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
  std::size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < std::size(kUnits)) {
    bytes /= 1024;
    ++unit;
  }
  if (unit == 0) return fmt::format("{:.0f} B", bytes);
  return fmt::format("{:.1f} {}", bytes, kUnits[unit]);
}

std::string Counted(std::uint64_t count, std::string_view noun) {
  return fmt::format("{} {}{}", count, noun, count == 1 ? "" : "s");
}

ProgressLine::ProgressLine(bool enabled, bool report_on_terminal)
    : enabled_(enabled), report_on_terminal_(report_on_terminal) {}

ProgressLine::~ProgressLine() { Stop(); }

void ProgressLine::Start() {
  start_ = std::chrono::steady_clock::now();
  if (!enabled_ || thread_.joinable()) return;
  thread_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, kRedrawInterval, [this] { return stopping_; })) Redraw();
  });
}

void ProgressLine::Stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under mutex_, so the thread, once it gets the lock, leaves instead of drawing again.
    // Start() does not reset it, so a stopped line cannot run again.
    stopping_ = true;
    if (drawn_) {
      WriteText(stderr, kEraseLine);
      std::fflush(stderr);
      drawn_ = false;
    }
  }
  wake_.notify_all();
  // Joined after the lock is released, because the thread needs mutex_ to wake and leave.
  if (thread_.joinable()) thread_.join();
}

void ProgressLine::Plan(std::uint64_t files) { planned_files_ += files; }

void ProgressLine::AllPlanned() { all_planned_ = true; }

void ProgressLine::Done(std::uint64_t bytes) {
  done_files_ += 1;
  done_bytes_ += bytes;
}

void ProgressLine::Print(std::FILE* stream, std::string_view text) {
  // Why a write failed is asked at once, before anything else can change the answer.
  const auto written = [&](bool ok) {
    // exchange() lets one thread through even when several writes fail together. On a shared
    // terminal the action runs with mutex_ held, so it must not call Print() or Stop().
    if (!ok && ReaderGone() && !output_broken_.exchange(true) && on_broken_output_) on_broken_output_();
  };
  if (!report_on_terminal_) {
    // No need to wait for the line: a report that blocks on a slow reader must not stop it.
    written(WriteText(stream, text));
    return;
  }
  std::lock_guard lock(mutex_);
  if (drawn_) {
    WriteText(stderr, kEraseLine);
    drawn_ = false;
  }
  written(WriteText(stream, text) && std::fflush(stream) == 0);
}

void ProgressLine::Redraw() {
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const bool whole = all_planned_;  // read before the total, which is then complete
  const std::uint64_t files = done_files_, total = planned_files_, bytes = done_bytes_;
  std::string line = kEraseLine;
  if (whole) line += fmt::format("{}/{}", files, Counted(total, "file"));
  else line += Counted(files, "file");
  line += fmt::format(", {}", HumanBytes(static_cast<double>(bytes)));
  if (elapsed > 0.2) {
    line += fmt::format(", {}/s", HumanBytes(static_cast<double>(bytes) / elapsed));
    // Time left by files: the bytes still to come are not known.
    if (whole && files > 0 && total >= files) {
      // With 30 of 120 files done in 10 s, 90 * 10 / 30 gives 0:30 left; the test above keeps the
      // unsigned difference from wrapping.
      line += fmt::format(", {} left", Duration(static_cast<double>(total - files) * elapsed / files));
    }
  }
  WriteText(stderr, line);
  std::fflush(stderr);
  drawn_ = true;
}

}  // namespace cli
