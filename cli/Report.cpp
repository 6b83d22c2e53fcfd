#include "cli/Report.h"

#include <fmt/format.h>

#include <string_view>

#include "cli/Json.h"
#include "cli/Options.h"
#include "cli/Terminal.h"

namespace cli {

using convert::FileOutcome;
using convert::SkipReason;
using convert::TwinDifference;
using convert::TwinState;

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
    case SkipReason::OutputIsSource: return "output_is_source";
    case SkipReason::OutputAppendOnly: return "output_append_only";
    case SkipReason::CannotWrite: return "cannot_write";
    case SkipReason::TwinUnreadable: return "twin_unreadable";
    case SkipReason::NoOutputFolder: return "no_output_folder";
    case SkipReason::OutputTaken: return "output_taken";
    case SkipReason::MirrorInTree: return "mirror_in_tree";
  }
  return "unknown";
}

}  // namespace

namespace {

const char* Flag(bool value) { return value ? "true" : "false"; }

}  // namespace

Report::Report(ReportStyle style, ProgressLine& progress) : style_(style), progress_(progress) {}

bool Report::IsFailure(const FileOutcome& outcome) const {
  switch (outcome.twin) {
    case TwinState::None: break;
    case TwinState::Extra: return !outcome.removed;  // found by --check, or kept by --delete
    case TwinState::Differs:
    case TwinState::Kept: return true;
    case TwinState::Missing: return style_.action == convert::Action::Check;
    default: return false;
  }
  if (outcome.converted) return false;
  return style_.named_files || outcome.reason != SkipReason::Empty;
}

bool Report::AnyFailure() const {
  std::lock_guard lock(mutex_);
  return failures_ > 0;
}

bool Report::AnyTrouble() const {
  std::lock_guard lock(mutex_);
  return troubles_ > 0;
}

void Report::FileDone(const FileOutcome& outcome) { Tell(outcome, Line(outcome)); }

void Report::Prepare(const FileOutcome& outcome, std::string& prepared) const { prepared = Line(outcome); }

void Report::Tell(const FileOutcome& outcome, std::string_view line) {
  const bool folder = outcome.output.empty() &&
                      (outcome.reason == SkipReason::FolderUnreadable || outcome.reason == SkipReason::NoOutputFolder);
  // The progress counts the bytes dealt with: those written, and those read to compare twins.
  // Extras are not planned.
  if (!folder && outcome.twin != TwinState::Extra)
    progress_.Done(outcome.compared + (outcome.converted ? outcome.bytes : 0));
  const bool failure = IsFailure(outcome);
  std::lock_guard lock(mutex_);
  switch (outcome.twin) {
    case TwinState::None:
      if (outcome.converted) {
        ++converted_;
        bytes_ += outcome.bytes;
      } else {
        CountSkipped(failure);
      }
      break;
    case TwinState::Exact: ++ok_; break;
    case TwinState::Differs: ++differs_; break;
    case TwinState::Missing: ++missing_; break;
    case TwinState::UpToDate: ++up_to_date_; break;
    case TwinState::Removed: ++removed_; break;
    case TwinState::Kept: ++kept_; break;
    case TwinState::Extra:
      if (!outcome.is_folder) {
        ++extra_;
        if (outcome.removed) ++extra_removed_;
      }
      break;
  }
  if (failure && outcome.twin != TwinState::None) ++failures_;
  if (Shown(failure)) progress_.Print(stdout, line);
}

std::string Report::Line(const FileOutcome& outcome) const {
  if (outcome.twin == TwinState::Extra) return ExtraText(outcome);
  if (outcome.twin != TwinState::None) return TwinText(outcome);
  if (!outcome.converted) {
    const bool failure = IsFailure(outcome);
    std::string reason;
    if (Shown(failure)) {
      // Paths in the reason are shown as every path is.
      const std::string output_shown = PrintablePath(outcome.output);
      if (outcome.written_for.empty() && outcome.mirror.empty()) {
        reason = convert::Describe(outcome, output_shown);
      } else {
        convert::FileOutcome shown = outcome;
        shown.written_for = PrintablePath(outcome.written_for);
        shown.mirror = PrintablePath(outcome.mirror);
        reason = convert::Describe(shown, output_shown);
      }
    }
    return SkippedText(outcome.source, outcome.output, reason, ReasonCode(outcome.reason), failure);
  }
  if (Shown(false) && style_.json) {
    return fmt::format("{{\"event\":\"converted\",{},{},\"bytes\":{},\"dry_run\":{}}}\n",
                       JsonPathMembers("source", outcome.source), JsonPathMembers("output", outcome.output),
                       outcome.bytes, Flag(style_.dry_run));
  }
  if (Shown(false)) {
    return fmt::format("{} {} -> {}\n", style_.dry_run ? "would convert" : "converted", PrintablePath(outcome.source),
                       PrintablePath(outcome.output));
  }
  return {};
}

namespace {

const char* StateName(TwinState state) {
  switch (state) {
    case TwinState::Exact: return "ok";
    case TwinState::Differs: return "differs";
    case TwinState::Missing: return "missing";
    case TwinState::UpToDate: return "up_to_date";
    case TwinState::Removed: return "removed";
    case TwinState::Kept: return "kept";
    case TwinState::Extra: return "extra";
    case TwinState::None: break;
  }
  return "none";
}

const char* DifferenceName(TwinDifference difference) {
  switch (difference) {
    case TwinDifference::Bytes: return "bytes";
    case TwinDifference::Sizes: return "sizes";
    case TwinDifference::Link: return "link";
    case TwinDifference::NotAFile: return "not_a_file";
    case TwinDifference::ReadOnly: return "read_only";
    case TwinDifference::IsSource: return "is_source";
    case TwinDifference::Changed: return "changed";
    case TwinDifference::Access: return "access";
    case TwinDifference::OtherSource: return "other_source";
    case TwinDifference::None: break;
  }
  return "none";
}

// The summary broken, where it is wider than `columns` (0: no limit), after a comma or a
// semicolon into lines of at most that many columns, each later line indented by two spaces.
std::string FitToColumns(std::string_view summary, std::size_t columns) {
  if (columns == 0 || summary.size() <= columns) return std::string(summary);
  std::string text, line;
  while (!summary.empty()) {
    std::size_t end = summary.find_first_of(",;");
    end = end == std::string_view::npos ? summary.size() : end + 1;
    const std::string_view piece = summary.substr(0, end);
    summary.remove_prefix(end < summary.size() && summary[end] == ' ' ? end + 1 : end);
    if (!line.empty() && line.size() + 1 + piece.size() > columns) {
      text += line + '\n';
      line = "  ";
    } else if (!line.empty()) {
      line += ' ';
    }
    line += piece;
  }
  return text + line;
}

// What is wrong with a twin, or why it stays, in words.
std::string DifferenceText(const FileOutcome& outcome) {
  switch (outcome.difference) {
    case TwinDifference::Bytes: return fmt::format("first at byte {}", outcome.first_difference);
    case TwinDifference::Sizes: return fmt::format("sizes differ ({} and {} bytes)", outcome.bytes, outcome.twin_bytes);
    case TwinDifference::Link: return "is a link";
    case TwinDifference::NotAFile: return "is no regular file";
    case TwinDifference::ReadOnly: return "is read-only";
    case TwinDifference::IsSource: return "is a chosen source too";
    case TwinDifference::Changed:
      if (outcome.moved_to.empty()) return "changed during the run";
      return fmt::format("changed during the run; the file found there instead is {}", PrintablePath(outcome.moved_to));
    case TwinDifference::Access: return "is more open than its source";
    case TwinDifference::OtherSource: return fmt::format("is also the twin of {}", PrintablePath(outcome.written_for));
    case TwinDifference::None: break;
  }
  return "differs";
}

// The text line of an extra: found, removed, or kept.
std::string ExtraLine(const FileOutcome& outcome, bool dry_run) {
  const std::string twin = PrintablePath(outcome.output);
  if (outcome.removed) {
    return fmt::format("{} {}: {}\n", dry_run ? "would remove" : "removed", twin,
                       outcome.is_folder ? "left empty" : "no source");
  }
  if (outcome.error)
    return fmt::format("kept {}: no source, cannot be removed: {}\n", twin, files::ErrorText(outcome.error));
  if (outcome.difference != TwinDifference::None) {
    return fmt::format("kept {}: no source, {}\n", twin, DifferenceText(outcome));
  }
  return fmt::format("extra {}: no source\n", twin);
}

}  // namespace

std::string Report::ExtraText(const FileOutcome& outcome) const {
  const bool failure = IsFailure(outcome);
  std::string line;
  if (Shown(failure) && style_.json) {
    std::string details;
    if (outcome.difference != TwinDifference::None)
      details = fmt::format("\"difference\":\"{}\",", DifferenceName(outcome.difference));
    if (!outcome.moved_to.empty()) details += JsonPathMembers("moved_to", outcome.moved_to) + ",";
    if (outcome.error) {
      details += fmt::format("\"reason\":{},\"reason_code\":\"cannot_write\",",
                             JsonString("cannot be removed: " + files::ErrorText(outcome.error)));
    }
    line = fmt::format("{{\"event\":\"extra\",{},\"folder\":{},\"removed\":{},{}\"dry_run\":{},\"failure\":{}}}\n",
                       JsonPathMembers("output", outcome.output), Flag(outcome.is_folder), Flag(outcome.removed),
                       details, Flag(style_.dry_run), Flag(failure));
  } else if (Shown(failure)) {
    line = ExtraLine(outcome, style_.dry_run);
  }
  return line;
}

std::string Report::TwinText(const FileOutcome& outcome) const {
  const bool failure = IsFailure(outcome);
  std::string line;
  if (Shown(failure) && style_.json) {
    std::string details;
    if (outcome.difference != TwinDifference::None) {
      details = fmt::format("\"difference\":\"{}\",", DifferenceName(outcome.difference));
      if (outcome.difference == TwinDifference::Bytes)
        details += fmt::format("\"first_difference\":{},", outcome.first_difference);
      if (outcome.difference == TwinDifference::Sizes)
        details += fmt::format("\"source_bytes\":{},\"twin_bytes\":{},", outcome.bytes, outcome.twin_bytes);
      if (!outcome.moved_to.empty()) details += JsonPathMembers("moved_to", outcome.moved_to) + ",";
    }
    line = fmt::format("{{\"event\":\"{}\",{},{},{}\"dry_run\":{},\"failure\":{}}}\n", StateName(outcome.twin),
                       JsonPathMembers("source", outcome.source), JsonPathMembers("output", outcome.output), details,
                       Flag(style_.dry_run), Flag(failure));
  } else if (Shown(failure)) {
    const std::string source = PrintablePath(outcome.source), twin = PrintablePath(outcome.output);
    switch (outcome.twin) {
      case TwinState::Exact: line = fmt::format("ok {} = {}\n", source, twin); break;
      case TwinState::Differs:
        line = fmt::format("differs {} -> {}: {}\n", source, twin, DifferenceText(outcome));
        break;
      case TwinState::Missing: line = fmt::format("missing {} -> {}\n", source, twin); break;
      case TwinState::UpToDate:
        line = fmt::format("up to date {} -> {}{}\n", source, twin,
                           outcome.difference != TwinDifference::Access ? ""
                           : style_.dry_run                             ? ": access would be narrowed"
                                                                        : ": access narrowed");
        break;
      case TwinState::Removed: line = fmt::format("{} {}\n", style_.dry_run ? "would remove" : "removed", twin); break;
      case TwinState::Kept: {
        const bool differs = outcome.difference == TwinDifference::Bytes || outcome.difference == TwinDifference::Sizes;
        line = fmt::format("kept {}: {}\n", twin, differs ? "differs from " + source : DifferenceText(outcome));
        break;
      }
      case TwinState::Extra:
      case TwinState::None: break;
    }
  }
  return line;
}

void Report::LeftAlone(std::uint64_t files) {
  std::lock_guard lock(mutex_);
  left_alone_ += files;
}

// A failure whatever the style, and not passed to Done(), so the progress line's file count does
// not move.
void Report::NotAFolder(const std::string& path) { Skipped(path, "", "not a folder", "not_a_folder", true); }

void Report::NoSuchPath(const std::string& path) {
  if (style_.named_files) progress_.Done(0);  // a planned file; a walk plans only what it lists
  Skipped(path, "", "No such file or directory", "no_such_file", true);
}

std::string Report::SkippedText(const std::string& source, const std::string& output, const std::string& reason,
                                const char* reason_code, bool failure) const {
  std::string line;
  if (Shown(failure) && style_.json) {
    std::string output_member = output.empty() ? "" : JsonPathMembers("output", output) + ",";
    line =
        fmt::format("{{\"event\":\"skipped\",{},{}\"reason\":{},\"reason_code\":\"{}\",\"failure\":{}}}\n",
                    JsonPathMembers("source", source), output_member, JsonString(reason), reason_code, Flag(failure));
  } else if (Shown(failure)) {
    line = fmt::format("skipped {}: {}\n", PrintablePath(source), reason);
  }
  return line;
}

void Report::Skipped(const std::string& source, const std::string& output, const std::string& reason,
                     const char* reason_code, bool failure) {
  const std::string line = SkippedText(source, output, reason, reason_code, failure);
  std::lock_guard lock(mutex_);
  CountSkipped(failure);
  if (Shown(failure)) progress_.Print(stdout, line);
}

void Report::CountSkipped(bool failure) {
  ++skipped_;
  if (failure) ++failures_, ++troubles_;
}

void Report::EmptyName(const std::string& list, std::uint64_t position) {
  PrintError(
      fmt::format("{}: name {} of the list is empty", list == "-" ? "standard input" : PrintablePath(list), position));
  std::lock_guard lock(mutex_);
  ++skipped_;
  ++failures_;
  ++troubles_;
}

void Report::Trouble() {
  std::lock_guard lock(mutex_);
  ++failures_;
  ++troubles_;
}

std::string Report::TwinCounts(double seconds) const {
  const std::string skips = SkipCounts(troubles_, seconds);
  const std::string extras =
      !style_.into ? ""
      : style_.action == convert::Action::Check
          ? fmt::format(", {} extra", extra_)
          : fmt::format(", {} extra {}", extra_removed_, style_.dry_run ? "would be removed" : "removed");
  switch (style_.action) {
    case convert::Action::Check:
      return fmt::format("summary: {} checked: {} ok, {} {}, {} missing{}; {}",
                         Counted(ok_ + differs_ + missing_, "file"), ok_, differs_,
                         differs_ == 1 ? "differs" : "differ", missing_, extras, skips);
    case convert::Action::Clean:
      return fmt::format("summary: {} {}, {} kept{}; {}", Counted(removed_, "file"),
                         style_.dry_run ? "would be removed" : "removed", kept_, extras, skips);
    case convert::Action::Update:
    case convert::Action::Convert: break;
  }
  return fmt::format("summary: {} {} ({}), {} up to date{}, {}", Counted(converted_, "file"),
                     style_.dry_run ? "would be converted" : "converted", HumanBytes(static_cast<double>(bytes_)),
                     up_to_date_, extras, skips);
}

std::string Report::SkipCounts(std::uint64_t failed, double seconds) const {
  std::string counts = fmt::format("{} skipped ({} failed), ", Counted(skipped_, "file"), failed);
  if (left_alone_ != 0) {
    counts += fmt::format("{} left alone for {} extension, ", Counted(left_alone_, "file"),
                          left_alone_ == 1 ? "its" : "their");
  }
  return counts + fmt::format("{:.3f} s", seconds);
}

void Report::Summary(double seconds, bool interrupted, std::uint64_t not_started) {
  std::lock_guard lock(mutex_);
  std::string line;
  if (style_.json) {
    line = fmt::format(
        "{{\"event\":\"summary\",\"schema\":{},\"converted\":{},\"bytes\":{},\"skipped\":{},\"failures\":{},"
        "\"not_started\":{},\"left_alone\":{},\"seconds\":{:.3f},\"dry_run\":{},\"interrupted\":{}}}\n",
        kReportSchemaVersion, converted_, bytes_, skipped_, failures_, not_started, left_alone_, seconds,
        Flag(style_.dry_run), Flag(interrupted));
    if (style_.action != convert::Action::Convert) {
      line.insert(line.size() - 2,
                  fmt::format(",\"ok\":{},\"differs\":{},\"missing\":{},\"up_to_date\":{},\"removed\":{},\"kept\":{},"
                              "\"extra\":{},\"extra_removed\":{}",
                              ok_, differs_, missing_, up_to_date_, removed_, kept_, extra_, extra_removed_));
    }
  } else {
    line = fmt::format("summary: {} {} ({}), {}", Counted(converted_, "file"),
                       style_.dry_run ? "would be converted" : "converted", HumanBytes(static_cast<double>(bytes_)),
                       SkipCounts(failures_, seconds));
    if (style_.action != convert::Action::Convert) line = TwinCounts(seconds);  // the twin modes count twins
    if (interrupted) line += fmt::format("; interrupted, {} not started", Counted(not_started, "file"));
    if (style_.dry_run) line += "; dry run, nothing written";
    // On a terminal the summary fits its width (a Windows console is 80 columns at first); to a
    // file or a pipe it stays one line.
    line = FitToColumns(line, OutputColumns()) + '\n';
  }
  progress_.Print(stdout, line);
}

}  // namespace cli
