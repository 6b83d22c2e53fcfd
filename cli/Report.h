// The report of a command-line run: one line per file on standard output, as text or as JSON,
// then a summary; and the counts that decide the exit status.
//
// Contract: FileDone() may be called from several threads at once; each file's line is written
// whole. Which skips are failures: every skip of a file named on the command line (toggle runs:
// the user asked for that file and got no output), and in a folder walk every skip except an
// empty file (the walk chose it, and there is nothing to convert in it). A folder argument of a
// walk that is no folder, or a path at which nothing stands, is a failure too. Trouble
// (AnyTrouble) is every failure that is no twin's state, which --check tells apart from drift by
// its exit status.
//
// Text lines: "converted SRC -> OUT" ("would convert SRC -> OUT" in a dry run), "skipped SRC:
// REASON" ("No such file or directory" for a path at which nothing stands, with the path as
// typed; a refusal of the output names it), with paths as PrintablePath shows them. Quiet:
// failures and the summary only. JSON lines (see Json.h for paths; cli/report.schema.json,
// installed as share/brenvoxa/report.schema.json, is the schema of every event, which the
// end-to-end tests hold every line to: a member changed here is changed there, and in the man
// page):
//   {"event":"converted","source":...,"output":...,"bytes":N,"dry_run":B}
//   {"event":"skipped","source":...,["output":...,]"reason":TEXT,"reason_code":NAME,"failure":B}
//   {"event":"summary","schema":1,"converted":N,"bytes":N,"skipped":N,"failures":N,
//    "not_started":N,"left_alone":N,"seconds":X,"dry_run":B,"interrupted":B[,"ok":N,"differs":N,
//    "missing":N,"up_to_date":N,"removed":N,"kept":N,"extra":N,"extra_removed":N]}   (the counts
//    of twins in --check, --update and --clean runs)
// The text summary gives the bytes as the progress line does ("1.5 MiB"; JSON: exact), and in a
// walk the files it left alone for their extension, so that they can be told from files missed.
//
// The twin runs' lines: "ok SRC = TWIN", "differs SRC -> TWIN: WHERE" ("first at byte N",
// counting from 0, "sizes differ (N and M bytes)", "is a link", "is more open than its source"),
// "missing SRC -> TWIN", "up to date SRC -> TWIN" (": access narrowed", ": access would be
// narrowed"), "removed TWIN" ("would remove TWIN"), "kept TWIN: WHY" ("differs from SRC", "is
// read-only", "changed during the run; the file found there instead is PATH", ...). A twin that
// differs or is missing is a failure in --check, a kept twin in --clean. JSON:
//   {"event":STATE,"source":...,"output":...,["difference":NAME,"first_difference":N,
//    "source_bytes":N,"twin_bytes":N,"moved_to":...,]"dry_run":B,"failure":B}
// with STATE one of ok, differs, missing, up_to_date, removed, kept. The extras of --into's
// mirrors: "extra TWIN: no source" (--check, a failure), "removed TWIN: no source" or "removed
// FOLDER: left empty" ("would remove" in a dry run), "kept TWIN: no source, WHY" (a failure):
//   {"event":"extra","output":...,"folder":B,"removed":B,["difference":NAME,|"reason":TEXT,
//    "reason_code":"cannot_write",]"dry_run":B,"failure":B}
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "cli/PrintableText.h"
#include "cli/ProgressLine.h"
#include "convert/ConversionEnvironment.h"

namespace cli {

struct ReportStyle {
  bool json = false;
  bool quiet = false;
  bool dry_run = false;
  bool named_files = false;  // toggle run: the files were named on the command line
  bool into = false;         // --into: a walk's mirrors are looked at for extras
  convert::Action action = convert::Action::Convert;
};

// The version of the JSON report's members (the summary's "schema"), raised whenever a member changes
// its meaning or goes; share/brenvoxa/report.schema.json describes it.
inline constexpr int kReportSchemaVersion = 1;

class Report : public convert::ConversionObserver {
 public:
  Report(ReportStyle style, ProgressLine& progress);

  void FileDone(const convert::FileOutcome& outcome) override;
  // The line of the outcome, made on the caller's thread; Tell() counts it and prints the line.
  void Prepare(const convert::FileOutcome& outcome, std::string& prepared) const override;
  void Tell(const convert::FileOutcome& outcome, std::string_view line) override;
  void LeftAlone(std::uint64_t files) override;
  // Under -q only a failure (or a twin's state) makes a line.
  bool Prints(const convert::FileOutcome& outcome) const override {
    return !style_.quiet || outcome.twin != convert::TwinState::None || IsFailure(outcome);
  }
  // A folder argument of a walk that is no folder.
  void NotAFolder(const std::string& path);
  // A path of the command line, as typed, at which nothing stands: "No such file or directory".
  void NoSuchPath(const std::string& path);
  void Summary(double seconds, bool interrupted, std::uint64_t not_started);

  bool AnyFailure() const;
  // True after a failure that is trouble rather than drift: a file skipped, not a twin out of step.
  bool AnyTrouble() const;
  // An empty name at `position` (from 1) of the --files0-from list `list`: reported on standard
  // error, a failure and trouble.
  void EmptyName(const std::string& list, std::uint64_t position);
  // Some other failure of the run that is no file's, already reported on standard error.
  void Trouble();
  bool IsFailure(const convert::FileOutcome& outcome) const;

 private:
  // The line an outcome makes ("" when none is shown): a file's, a skip's, a twin's, an extra's.
  std::string Line(const convert::FileOutcome& outcome) const;
  std::string SkippedText(const std::string& source, const std::string& output, const std::string& reason,
                          const char* reason_code, bool failure) const;
  std::string TwinText(const convert::FileOutcome& outcome) const;
  std::string ExtraText(const convert::FileOutcome& outcome) const;
  void Skipped(const std::string& source, const std::string& output, const std::string& reason, const char* reason_code,
               bool failure);
  void CountSkipped(bool failure);               // with mutex_ held
  std::string TwinCounts(double seconds) const;  // with mutex_ held
  // "2 files skipped (1 failed), [5 files left alone for their extension, ]0.012 s", with mutex_
  // held.
  std::string SkipCounts(std::uint64_t failed, double seconds) const;
  // True when a line is printed for a file: always, but under -q only for a failure. Quiet runs
  // make no line they would not print.
  bool Shown(bool failure) const { return !style_.quiet || failure; }

  const ReportStyle style_;
  ProgressLine& progress_;
  mutable std::mutex mutex_;
  std::uint64_t converted_ = 0, bytes_ = 0, skipped_ = 0, failures_ = 0, left_alone_ = 0;
  std::uint64_t ok_ = 0, differs_ = 0, missing_ = 0, up_to_date_ = 0, removed_ = 0, kept_ = 0;
  std::uint64_t extra_ = 0, extra_removed_ = 0;  // files; extra_removed_ counts those removed
  std::uint64_t troubles_ = 0;                   // the failures that are no twin's state
};

}  // namespace cli
