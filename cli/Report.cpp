#include "cli/Report.h"

#include <fmt/format.h>

#include "cli/Json.h"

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

namespace {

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
    line = fmt::format("summary: {} {} ({}), {} skipped ({} failed), {:.3f} s", Counted(converted_, "file"),
                       style_.dry_run ? "would be converted" : "converted", Counted(bytes_, "byte"),
                       Counted(skipped_, "file"), failures_, seconds);
    if (interrupted) line += fmt::format("; interrupted, {} not started", Counted(not_started, "file"));
    if (style_.dry_run) line += "; dry run, nothing written";
    line += '\n';
  }
  progress_.Print(stdout, line);
}

}  // namespace cli
