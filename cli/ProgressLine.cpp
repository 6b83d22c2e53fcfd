#include "cli/ProgressLine.h"

#include <fmt/format.h>

#include "cli/Terminal.h"

namespace cli {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr char kEraseLine[] = "\r\033[K";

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
    stopping_ = true;
    if (drawn_) {
      WriteText(stderr, kEraseLine);
      std::fflush(stderr);
      drawn_ = false;
    }
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ProgressLine::Plan(std::uint64_t files, std::uint64_t bytes) {
  planned_files_ += files;
  planned_bytes_ += bytes;
}

void ProgressLine::Done(std::uint64_t bytes) {
  done_files_ += 1;
  done_bytes_ += bytes;
}

void ProgressLine::Print(std::FILE* stream, std::string_view text) {
  if (!report_on_terminal_) {
    // No need to wait for the line: a report that blocks on a slow reader must not stop it.
    WriteText(stream, text);
    return;
  }
  std::lock_guard lock(mutex_);
  if (drawn_) {
    WriteText(stderr, kEraseLine);
    drawn_ = false;
  }
  WriteText(stream, text);
  std::fflush(stream);
}

void ProgressLine::Redraw() {
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const std::uint64_t files = done_files_, total_files = planned_files_;
  const std::uint64_t bytes = done_bytes_, total_bytes = planned_bytes_;
  std::string line = fmt::format("{}{}/{} files, {} of {}", kEraseLine, files, total_files,
                                 HumanBytes(static_cast<double>(bytes)), HumanBytes(static_cast<double>(total_bytes)));
  if (elapsed > 0.2) {
    line += fmt::format(", {}/s", HumanBytes(static_cast<double>(bytes) / elapsed));
    // Time left by bytes, or by files where the files hold no bytes.
    double done = total_bytes > 0 ? static_cast<double>(bytes) : static_cast<double>(files);
    double total = total_bytes > 0 ? static_cast<double>(total_bytes) : static_cast<double>(total_files);
    if (done > 0 && total >= done) line += fmt::format(", {} left", Duration((total - done) * elapsed / done));
  }
  WriteText(stderr, line);
  std::fflush(stderr);
  drawn_ = true;
}

}  // namespace cli
