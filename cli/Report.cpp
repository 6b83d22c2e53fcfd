#include "cli/Report.h"

#include <fmt/format.h>

#include <algorithm>

#include "cli/Json.h"
#include "fileio/PathText.h"
#include "fileio/Utf8.h"

namespace cli {

using convert::FileOutcome;
using convert::SkipReason;

namespace {

const char* ReasonCode(SkipReason reason) {
  switch (reason) {
    case SkipReason::NotAFile: return "not_a_file";
    case SkipReason::NoFileName: return "no_file_name";
    case SkipReason::Empty: return "empty";
    case SkipReason::CannotRead: return "cannot_read";
    case SkipReason::FolderUnreadable: return "folder_unreadable";
    case SkipReason::SourceChanged: return "source_changed";
    case SkipReason::OutputReadOnly: return "output_read_only";
    case SkipReason::OutputIsFolder: return "output_is_folder";
    case SkipReason::OutputNameTooLong: return "output_name_too_long";
    case SkipReason::CannotWrite: return "cannot_write";
  }
  return "unknown";
}

}  // namespace

std::string PrintablePath(std::string_view path) {
  std::string shown;
  shown.reserve(path.size());
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t length = std::max<std::size_t>(fileio::Utf8SequenceLength(path, at), 1);
    const auto first = static_cast<unsigned char>(path[at]);
    const auto second = length == 2 ? static_cast<unsigned char>(path[at + 1]) : 0;
    // C0 controls and DEL as one byte; C1 controls (U+0080 to U+009F, bytes C2 80 to C2 9F) as
    // UTF-8, and a byte 0x80 to 0x9F outside UTF-8, which a terminal in an 8-bit character set
    // takes for a C1 control.
    const bool control = length == 1 ? first < 0x20 || first == 0x7F || (first >= 0x80 && first <= 0x9F)
                                     : first == 0xC2 && second <= 0x9F;
    if (first == '\\' && !fileio::IsSeparator(first)) shown += "\\\\";
    else if (first == '\n') shown += "\\n";
    else if (first == '\t') shown += "\\t";
    else if (first == '\r') shown += "\\r";
    else if (control) {
      for (std::size_t i = 0; i < length; ++i) {
        shown += fmt::format("\\x{:02x}", static_cast<unsigned char>(path[at + i]));
      }
    } else shown.append(path, at, length);
    at += length;
  }
  return shown;
}

namespace {

std::string Files(std::uint64_t count) { return fmt::format("{} file{}", count, count == 1 ? "" : "s"); }

const char* Flag(bool value) { return value ? "true" : "false"; }

}  // namespace

Report::Report(ReportStyle style, ProgressLine& progress) : style_(style), progress_(progress) {}

bool Report::IsFailure(const FileOutcome& outcome) const {
  if (outcome.converted) return false;
  return style_.named_files || outcome.reason != SkipReason::Empty;
}

bool Report::AnyFailure() const {
  std::lock_guard lock(mutex_);
  return failures_ > 0;
}

void Report::FileDone(const FileOutcome& outcome) {
  if (outcome.reason != SkipReason::FolderUnreadable) progress_.Done(outcome.bytes);
  if (!outcome.converted) {
    Skipped(outcome.source, outcome.output, convert::Describe(outcome), ReasonCode(outcome.reason), IsFailure(outcome));
    return;
  }
  std::string line;
  if (style_.json) {
    line = fmt::format("{{\"event\":\"converted\",{},{},\"bytes\":{},\"dry_run\":{}}}\n",
                       JsonPathMembers("source", outcome.source), JsonPathMembers("output", outcome.output),
                       outcome.bytes, Flag(style_.dry_run));
  } else {
    line = fmt::format("{} {} -> {}\n", style_.dry_run ? "would convert" : "converted", PrintablePath(outcome.source),
                       PrintablePath(outcome.output));
  }
  std::lock_guard lock(mutex_);
  ++converted_;
  bytes_ += outcome.bytes;
  if (!style_.quiet) progress_.Print(stdout, line);
}

void Report::NotAFolder(const std::string& path) { Skipped(path, "", "not a folder", "not_a_folder", true); }

void Report::Skipped(const std::string& source, const std::string& output, const std::string& reason,
                     const char* reason_code, bool failure) {
  std::string line;
  if (style_.json) {
    std::string output_member = output.empty() ? "" : JsonPathMembers("output", output) + ",";
    line =
        fmt::format("{{\"event\":\"skipped\",{},{}\"reason\":{},\"reason_code\":\"{}\",\"failure\":{}}}\n",
                    JsonPathMembers("source", source), output_member, JsonString(reason), reason_code, Flag(failure));
  } else {
    line = fmt::format("skipped {}: {}\n", PrintablePath(source), reason);
  }
  std::lock_guard lock(mutex_);
  ++skipped_;
  if (failure) ++failures_;
  if (!style_.quiet || failure) progress_.Print(stdout, line);
}

void Report::Summary(double seconds, bool interrupted, std::uint64_t not_started) {
  std::lock_guard lock(mutex_);
  std::string line;
  if (style_.json) {
    line = fmt::format(
        "{{\"event\":\"summary\",\"converted\":{},\"bytes\":{},\"skipped\":{},\"failures\":{},\"not_started\":{},"
        "\"seconds\":{:.3f},\"dry_run\":{},\"interrupted\":{}}}\n",
        converted_, bytes_, skipped_, failures_, not_started, seconds, Flag(style_.dry_run), Flag(interrupted));
  } else {
    line =
        fmt::format("summary: {} {} ({} bytes), {} skipped ({} failed), {:.3f} s", Files(converted_),
                    style_.dry_run ? "would be converted" : "converted", bytes_, Files(skipped_), failures_, seconds);
    if (interrupted) line += fmt::format("; interrupted, {} not started", Files(not_started));
    if (style_.dry_run) line += "; dry run, nothing written";
    line += '\n';
  }
  progress_.Print(stdout, line);
}

}  // namespace cli
