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
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/Options.h"
#include "cli/PrintableText.h"
#include "cli/ProgressLine.h"
#include "cli/Report.h"
#include "cli/StandardDescriptors.h"
#include "cli/Terminal.h"
#include "convert/Conversion.h"
#include "convert/ConversionEnvironment.h"
#include "convert/FileConversion.h"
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

// Why the folder at `path` cannot be made now, as a run that writes would make it: its parent
// missing, unreadable or not writable, or something (a dangling link too) at its name; clear when
// it can.
std::error_code WhyFolderCannotBeMade(const std::string& path) {
  const std::string folder = fileio::WithoutTrailingSeparators(path);
  std::string parent = fileio::FolderPart(folder);
  if (parent.empty()) parent = ".";
  std::error_code error;
  fileio::OpenFolder above = fileio::OpenFolder::Open(parent, error);
  if (!error && above.Status(fileio::LastComponent(folder), error).exists && !error)
    error = std::make_error_code(std::errc::file_exists);
  if (!error) above.Writable(error);
  return error;
}

// A usage error when two named files would have one output under --into.
std::optional<int> CheckFileOutputs(const Options& options) {
  std::vector<std::string> outputs;
  for (const auto& path : options.paths) {
    const std::string name = fileio::LastComponent(path);
    if (name.empty()) continue;  // reported as no file name
    const std::string output = convert::ToggledName(name);
    if (std::find(outputs.begin(), outputs.end(), output) != outputs.end()) {
      return UsageError(fmt::format("two files would go to {}: give them different names, or one run each",
                                    PrintablePath(fileio::JoinPath(options.into, output))));
    }
    outputs.push_back(output);
  }
  return std::nullopt;
}

// The identities of the folders that hold the folder at `path`, from its own up to the root, by
// the text of its absolute path.
std::vector<fileio::FileIdentity> FolderAndAncestors(const std::string& path) {
  std::vector<fileio::FileIdentity> found;
  std::string at = fileio::Normalised(convert::FileIO().GetAbsolutePathName(path));
  for (;;) {
    const fileio::FileIdentity identity = FolderIdentity(at);
    if (identity.node != 0) found.push_back(identity);
    const std::string parent = fileio::ParentFolder(at);
    if (parent.empty() || parent == at) break;
    at = parent;
  }
  return found;
}

// A usage error when the mirror of a named folder under --into (DIR/<last component>, where it
// exists) is itself a named folder, or holds one: outputs would then land in a tree that a walk
// reads. (A DIR inside a named folder is left out of that folder's walk, and so is all below it.)
std::optional<int> CheckMirrors(const Options& options) {
  std::error_code error;
  const fileio::OpenFolder into = fileio::OpenFolder::Open(options.into, error);
  if (error) return std::nullopt;  // made by the run, or missing: it holds nothing yet
  std::vector<std::pair<std::string, fileio::FileIdentity>> mirrors;
  for (const auto& folder : options.paths) {
    const std::string name = convert::MirrorName(folder);
    const fileio::OpenFolder mirror = into.OpenSubfolder(name, error);  // never through a link
    const fileio::FileIdentity identity = error ? fileio::FileIdentity{} : mirror.Identity(error);
    if (!error) mirrors.emplace_back(fileio::JoinPath(options.into, name), identity);
  }
  for (const auto& folder : options.paths) {
    const std::vector<fileio::FileIdentity> chain = FolderAndAncestors(folder);
    for (const auto& [mirror, identity] : mirrors) {
      auto in =
          std::find_if(chain.begin(), chain.end(), [&](const auto& one) { return fileio::SameObject(one, identity); });
      if (in == chain.end()) continue;
      return UsageError(fmt::format("--into {}: the mirror {} {} {}{}: outputs would go into its tree",
                                    PrintablePath(options.into), PrintablePath(mirror),
                                    in == chain.begin() ? "is the folder" : "holds the folder", PrintablePath(folder),
                                    in == chain.begin() ? " itself" : ""));
    }
  }
  return std::nullopt;
}

// The usage errors of --into with the named paths: two with one output, or a mirror that is, or
// holds, a named folder.
std::optional<int> CheckInto(const Options& options, bool toggle) {
  if (toggle) return CheckFileOutputs(options);
  const fileio::FileIdentity into = FolderIdentity(options.into);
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
    if (identity.node != 0 && fileio::SameObject(identity, into)) {
      return UsageError(
          fmt::format("--into {} is the folder {} itself", PrintablePath(options.into), PrintablePath(folder)));
    }
  }
  return CheckMirrors(options);
}

// Sets up --into DIR in `environment`: the paths checked against it, DIR made when missing in a
// run that writes (a dry run of one checks that it could be made), and its identity taken.
// Returns the status to end with at once after a usage error or a failure.
std::optional<int> SetUpInto(const Options& options, bool toggle, convert::ConversionEnvironment& environment) {
  environment.into = options.into;
  if (!convert::FileIO().FolderExists(options.into) && convert::FileIO().FileExists(options.into))
    return UsageError(fmt::format("--into {} is no folder", PrintablePath(options.into)));
  if (auto status = CheckInto(options, toggle)) return status;
  if (!convert::FileIO().FolderExists(options.into) && environment.WouldWrite()) {
    const std::error_code why = WhyFolderCannotBeMade(options.into);
    if (environment.dry_run ? static_cast<bool>(why) : !convert::FileIO().CreateFolder(options.into, fileio::False)) {
      PrintError(fmt::format("cannot make the folder {}{}", PrintablePath(options.into),
                             why ? ": " + fileio::ErrorText(why) : ""));
      return kStatusFailure;
    }
  }
  environment.into_identity = FolderIdentity(options.into);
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
  convert::WrittenOutputs written;  // under --into, where outputs of different folders meet in one
  if (!options.into.empty()) {
    if (auto status = SetUpInto(options, toggle, environment)) return *status;
    environment.written = &written;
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
      else report.NotAFolder(folder);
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
