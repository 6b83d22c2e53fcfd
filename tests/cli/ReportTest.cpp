// The report's lines for the twins' states that only a race or a host's permissions bring about:
// a file found at a twin's name and kept beside it, a twin more open than its source.
#include <gtest/gtest.h>

#include <string>

#include "cli/ProgressLine.h"
#include "cli/Report.h"

namespace {

using convert::Action;
using convert::FileOutcome;
using convert::TwinDifference;
using convert::TwinState;

std::string LineOf(const FileOutcome& outcome, Action action, bool json = false, bool dry_run = false) {
  cli::ProgressLine progress(false, false);
  cli::Report report({.json = json, .dry_run = dry_run, .action = action}, progress);
  testing::internal::CaptureStdout();
  report.FileDone(outcome);
  return testing::internal::GetCapturedStdout();
}

FileOutcome Twin(TwinState state, TwinDifference difference) {
  FileOutcome outcome{"t/a.txt", "t/!a.txt"};
  outcome.twin = state;
  outcome.difference = difference;
  return outcome;
}

TEST(Report, NamesWhereAFileFoundAtATwinsNameIsKept) {
  FileOutcome kept = Twin(TwinState::Kept, TwinDifference::Changed);
  EXPECT_EQ(LineOf(kept, Action::Clean), "kept t/!a.txt: changed during the run\n");
  kept.moved_to = "t/!a.txt.kept";
  EXPECT_EQ(LineOf(kept, Action::Clean),
            "kept t/!a.txt: changed during the run; the file found there instead is t/!a.txt.kept\n");
  EXPECT_NE(LineOf(kept, Action::Clean, true).find(R"("difference":"changed","moved_to":"t/!a.txt.kept",)"),
            std::string::npos);
}

TEST(Report, TellsATwinMoreOpenThanItsSource) {
  EXPECT_EQ(LineOf(Twin(TwinState::Differs, TwinDifference::Access), Action::Check),
            "differs t/a.txt -> t/!a.txt: is more open than its source\n");
  const FileOutcome narrowed = Twin(TwinState::UpToDate, TwinDifference::Access);
  EXPECT_EQ(LineOf(narrowed, Action::Update), "up to date t/a.txt -> t/!a.txt: access narrowed\n");
  EXPECT_EQ(LineOf(narrowed, Action::Update, false, true),
            "up to date t/a.txt -> t/!a.txt: access would be narrowed\n");
  EXPECT_EQ(LineOf(Twin(TwinState::UpToDate, TwinDifference::None), Action::Update),
            "up to date t/a.txt -> t/!a.txt\n");
}

}  // namespace
