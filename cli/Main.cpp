// brenvoxa-cli: the desktop program's conversion, from a terminal or a script, with a report, a
// progress line, an exit status and a dry run. The conversion itself is convert/'s; this program
// only chooses the targets, installs the report, the worker pool and the dry-run switch, and
// turns the outcome into an exit status. See Options.cpp for the rules as the user reads them.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>

#include "cli/Options.h"
#include "cli/PrintableText.h"
#include "cli/ProgressLine.h"
#include "cli/Report.h"
#include "cli/StandardDescriptors.h"
#include "cli/Terminal.h"
#include "convert/Conversion.h"
#include "convert/ConversionEnvironment.h"
#include "convert/FolderRun.h"
#include "convert/Twins.h"
#include "fileio/access/FileAccess.h"
#include "fileio/access/AsciiText.h"
#include "fileio/access/PathText.h"

namespace cli {
namespace {

// Asks on the terminal what to do with `folder`; nothing for Cancel or the end of the input.
std::optional<Direction> AskDirection(const std::string& folder) {
  for (;;) {
    fmt::print(stderr, "{}: Encode, Decode or Cancel? [e/d/c] ", PrintablePath(folder));
    std::fflush(stderr);
    std::string answer;
    if (!std::getline(std::cin, answer)) {
      fmt::print(stderr, "\n");
      return std::nullopt;
    }
    answer.erase(std::remove_if(answer.begin(), answer.end(), [](unsigned char c) { return std::isspace(c); }),
                 answer.end());
    answer = fileio::AsciiLowered(answer);
    if (answer == "e" || answer == "encode") return Direction::Encode;
    if (answer == "d" || answer == "decode") return Direction::Decode;
    if (answer == "c" || answer == "cancel") return std::nullopt;
  }
}

// A bare name is taken in the current folder: "a.txt" is "./a.txt".
std::string InCurrentFolderIfBare(const std::string& path) {
  if (path.empty() || fileio::LastComponentStart(path) != 0) return path;
  return fileio::JoinPath(".", path);
}

// The run that an interrupt must stop, guarded so that the interrupt watch never reaches a run
// that is being torn down.
class InterruptTarget {
 public:
  void Set(convert::FolderRun* pool) {
    std::lock_guard lock(mutex_);
    pool_ = pool;
    if (pool_ != nullptr && Interrupted()) pool_->Stop();
  }
  void Interrupt() {
    std::lock_guard lock(mutex_);
    if (pool_ != nullptr) pool_->Stop();
  }

 private:
  std::mutex mutex_;
  convert::FolderRun* pool_ = nullptr;
};

// The identity of the folder at `path`; zero when there is none.
fileio::FileIdentity FolderIdentity(const std::string& path) {
  std::error_code error;
  fileio::OpenFolder folder = fileio::OpenFolder::Open(path, error);
  return error ? fileio::FileIdentity{} : folder.Identity(error);
}

// The identity of what stands at `path` itself (a link is not followed); zero when nothing does.
fileio::FileIdentity EntryIdentity(const std::string& path) {
  std::error_code error;
  fileio::OpenFolder folder = fileio::OpenFolder::Open(fileio::FolderPart(path), error);
  if (error) return {};
  fileio::EntryStatus status = folder.Status(fileio::LastComponent(path), error);
  return error || !status.exists ? fileio::FileIdentity{} : status.identity;
}

// Sets up --into DIR in `environment`: DIR made when missing in a run that writes, and its
// identity taken. Returns the status to end with at once after a usage error or a failure.
std::optional<int> SetUpInto(const Options& options, bool toggle, convert::ConversionEnvironment& environment) {
  environment.into = options.into;
  if (!convert::FileIO().FolderExists(options.into)) {
    if (convert::FileIO().FileExists(options.into))
      return UsageError(fmt::format("--into {} is no folder", PrintablePath(options.into)));
    if (environment.Writes() && !convert::FileIO().CreateFolder(options.into, fileio::False)) {
      PrintError(fmt::format("cannot make the folder {}", PrintablePath(options.into)));
      return kStatusFailure;
    }
  }
  environment.into_identity = FolderIdentity(options.into);
  if (toggle) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& folder : options.paths) {
    const std::string name = convert::MirrorName(folder);
    if (name.empty())
      return UsageError(fmt::format("--into needs a folder with a name, not {}", PrintablePath(folder)));
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      return UsageError(fmt::format("two folders would go to {}: give them different last names, or one run each",
                                    PrintablePath(fileio::JoinPath(options.into, name))));
    }
    names.push_back(name);
    const fileio::FileIdentity identity = FolderIdentity(folder);
    if (identity.node != 0 && fileio::SameObject(identity, environment.into_identity)) {
      return UsageError(
          fmt::format("--into {} is the folder {} itself", PrintablePath(options.into), PrintablePath(folder)));
    }
  }
  return std::nullopt;
}

int Run(Options options) {
  Direction direction = options.direction;
  if (direction == Direction::None && options.paths.size() == 1 && convert::FileIO().FolderExists(options.paths[0])) {
    if (!IsTerminal(Stream::Input) || !IsTerminal(Stream::Error)) {
      return UsageError(
          fmt::format("{} is a folder; give --encode or --decode to walk it", PrintablePath(options.paths[0])));
    }
    auto answer = AskDirection(options.paths[0]);
    if (!answer) return 0;  // cancelled: nothing to do
    direction = *answer;
  }
  const bool toggle = direction == Direction::None;

  static InterruptTarget interrupt_target;  // outlives every pool; the watch lives to the end
  StartInterruptWatch([] { interrupt_target.Interrupt(); });

  convert::ConversionEnvironment environment;
  environment.dry_run = options.dry_run;
  environment.action = options.action;
  if (toggle) {
    for (auto& path : options.paths) path = InCurrentFolderIfBare(path);
  }
  if (!options.into.empty()) {
    if (auto status = SetUpInto(options, toggle, environment)) return *status;
  }
  std::vector<fileio::FileIdentity> named;
  if (toggle && options.action == convert::Action::Clean) {
    for (const auto& path : options.paths) named.push_back(EntryIdentity(path));
    environment.is_named_source = [&named](const fileio::FileIdentity& identity) {
      return std::any_of(named.begin(), named.end(),
                         [&](const auto& one) { return one.node != 0 && fileio::SameObject(one, identity); });
    };
  }

  ProgressLine progress(options.progress && IsTerminal(Stream::Error), IsTerminal(Stream::Output));
  // A report no one reads any more stops the run as an interrupt would: no new file is taken.
  progress.OnBrokenOutput([] { interrupt_target.Interrupt(); });
  const auto stopped = [&progress] { return Interrupted() || progress.OutputBroken(); };
  Report report({options.json, options.quiet, options.dry_run, toggle, options.action}, progress);
  environment.observer = &report;

  const auto start = std::chrono::steady_clock::now();
  progress.Start();
  std::uint64_t not_started = 0;
  if (toggle) {
    progress.Plan(options.paths.size());
    progress.AllPlanned();
    // In command-line order, one after the other: a later path may read what an earlier wrote.
    std::size_t done = 0;
    for (; done < options.paths.size() && !stopped(); ++done)
      convert::ProcessTarget(options.paths[done], convert::ModeToggle, environment);
    not_started = options.paths.size() - done;
  } else {
    convert::FolderRun::Settings settings;
    settings.workers = options.jobs;
    settings.mode = direction == Direction::Encode ? convert::ModeEncode : convert::ModeDecode;
    settings.on_listed = [&progress](std::uint64_t files, bool whole) {
      progress.Plan(files);
      if (whole) progress.AllPlanned();
    };
    convert::FolderRun run(std::move(settings), environment);
    interrupt_target.Set(&run);
    for (const auto& folder : options.paths) {
      if (stopped()) break;
      if (convert::FileIO().FolderExists(folder)) run.Add(folder);
      else run.Note([&report, folder] { report.NotAFolder(folder); });  // in order with the walks' lines
    }
    run.Finish();
    interrupt_target.Set(nullptr);
    not_started = run.Dropped();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  progress.Stop();
  const bool stopped_early = progress.OutputBroken();  // not just the summary lost
  report.Summary(seconds, Interrupted(), not_started);

  const bool write_failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (stopped_early) {
    PrintError("standard output was closed by its reader: the run stopped early, the files under way finished");
  } else if (write_failed) {
    PrintError("write error on standard output");
  }
  if (Interrupted()) EndByInterrupt();  // the caller sees the death by the signal
  return report.AnyFailure() || write_failed ? kStatusFailure : kStatusSuccess;
}

}  // namespace
}  // namespace cli

int main(int argc, char** argv) {
  if (!cli::OpenStandardDescriptors()) return cli::kStatusFailure;  // nowhere safe to print
  auto parsed = cli::ParseCommandLine(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  return cli::Run(std::move(std::get<cli::Options>(parsed)));
}
