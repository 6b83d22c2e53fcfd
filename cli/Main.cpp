// brenvoxa-cli: the desktop program's conversion, from a terminal or a script, with a report, a
// progress line, an exit status and a dry run. The conversion itself is convert/'s; this program
// only chooses the targets, installs the report, the worker pool and the dry-run switch, and
// turns the outcome into an exit status. See Options.cpp for the rules as the user reads them.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/Interrupts.h"
#include "base/StandardDescriptors.h"
#include "cli/Options.h"
#include "cli/PathList.h"
#include "cli/PrintableText.h"
#include "cli/ProgressLine.h"
#include "cli/Report.h"
#include "cli/Terminal.h"
#include "convert/Conversion.h"
#include "convert/ConversionEnvironment.h"
#include "convert/FolderRun.h"
#include "convert/Names.h"
#include "convert/Twins.h"
#include "files/AsciiText.h"
#include "files/FileAccess.h"
#include "files/PathText.h"

namespace cli {
namespace {

// Asks on the terminal what to do with `folder`, again after any other answer; nothing for Cancel
// or the end of the input.
std::optional<Direction> AskDirection(const std::string& folder) {
  for (bool first = true;; first = false) {
    if (!first) fmt::print(stderr, "answer e, d or c\n");
    fmt::print(stderr, "{}: Encode, Decode or Cancel? [e/d/c] ", PrintablePath(folder));
    std::fflush(stderr);
    std::string answer;
    if (!std::getline(std::cin, answer)) {
      fmt::print(stderr, "\n");
      return std::nullopt;
    }
    answer.erase(std::remove_if(answer.begin(), answer.end(), [](unsigned char c) { return std::isspace(c); }),
                 answer.end());
    answer = files::AsciiLowered(answer);
    if (answer == "e" || answer == "encode") return Direction::Encode;
    if (answer == "d" || answer == "decode") return Direction::Decode;
    if (answer == "c" || answer == "cancel") return std::nullopt;
  }
}

// The status of a run that met trouble: a file that could not be read or compared, or a report
// that could not be written. --check tells it from drift, as diff and cmp do.
int TroubleStatus(const Options& options) {
  return options.action == convert::Action::Check ? kStatusTrouble : kStatusFailure;
}

// A bare name is taken in the current folder: "a.txt" is "./a.txt".
std::string InCurrentFolderIfBare(const std::string& path) {
  if (path.empty() || files::LastComponentStart(path) != 0) return path;
  return files::JoinPath(".", path);
}

// The run that an interrupt must stop, guarded so that the interrupt watch never reaches a run
// that is being torn down.
class InterruptTarget {
 public:
  void Set(convert::FolderRun* pool) {
    std::lock_guard lock(mutex_);
    pool_ = pool;
    if (pool_ != nullptr && base::Interrupted()) pool_->Stop();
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
files::FileIdentity FolderIdentity(const std::string& path) {
  std::error_code error;
  files::OpenFolder folder = files::OpenFolder::Open(path, error);
  return error ? files::FileIdentity{} : folder.Identity(error);
}

// What stands at `path` itself (a link is not followed); `error` says why when its folder could
// not be opened or asked.
files::EntryStatus EntryAt(const std::string& path, std::error_code& error) {
  const std::string folder_part = files::FolderPart(path);
  files::OpenFolder folder = files::OpenFolder::Open(folder_part.empty() ? "." : folder_part, error);
  if (error) return {};
  return folder.Status(files::LastComponent(path), error);
}

// The identity of what stands at `path` itself; zero when nothing does.
files::FileIdentity EntryIdentity(const std::string& path) {
  std::error_code error;
  const files::EntryStatus status = EntryAt(path, error);
  return error || !status.exists ? files::FileIdentity{} : status.identity;
}

// True when `path` leads to a regular file (Windows: anything but a folder), through any link.
bool FileAt(const std::string& path) {
  std::error_code error;
  const files::EntryStatus status = files::StatusOfPath(path, error);
  return !error && status.exists && status.type == files::EntryType::File;
}

// True when `path` leads to a folder, through any link; trailing separators do not count.
bool FolderAt(const std::string& path) {
  std::error_code error;
  const files::EntryStatus status = files::StatusOfPath(files::WithoutTrailingSeparators(path), error);
  return !error && status.exists && status.type == files::EntryType::Folder;
}

// True when nothing stands at `path`, or only a link that leads nowhere (or round in a loop):
// what cp reports as "No such file or directory". A link to anything else is there, whatever it
// leads to (a FIFO, or a file named with a trailing separator): it is reported as what it leads
// to would be, as not a file or not a folder.
bool NothingAt(const std::string& path) {
  const std::string named = files::WithoutTrailingSeparators(path);
  std::error_code error;
  const files::EntryStatus status = EntryAt(named, error);
  if (error) return error == std::errc::no_such_file_or_directory;
  if (!status.link) return !status.exists;
  const files::EntryStatus target = files::StatusOfPath(named, error);
  return error || !target.exists;
}

// The identities of the walked folders, which the look for extras never enters and no mirror
// folder may be (asked once a folder of every walk): a list's are added while the walks of
// earlier ones are under way. Each keeps the path of the first folder that had it.
class WalkedFolders {
 public:
  void Add(const files::FileIdentity& identity, const std::string& folder) {
    std::lock_guard lock(mutex_);
    folders_.try_emplace(files::KeyOf(identity), folder);
  }
  bool Has(const files::FileIdentity& identity) const {
    std::lock_guard lock(mutex_);
    return folders_.count(files::KeyOf(identity)) != 0;
  }
  // The path of the first walked folder that is `identity`; "" when none is.
  std::string First(const files::FileIdentity& identity) const {
    std::lock_guard lock(mutex_);
    const auto found = folders_.find(files::KeyOf(identity));
    return found == folders_.end() ? std::string() : found->second;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<files::ObjectKey, std::string, files::ObjectKeyHash> folders_;
};

// Why the folder at `path` cannot be made now, as a run that writes would make it: its parent
// missing, unreadable or not writable, or something (a dangling link too) at its name; clear when
// it can.
std::error_code WhyFolderCannotBeMade(const std::string& path) {
  const std::string folder = files::WithoutTrailingSeparators(path);
  std::string parent = files::FolderPart(folder);
  if (parent.empty()) parent = ".";
  std::error_code error;
  files::OpenFolder above = files::OpenFolder::Open(parent, error);
  if (!error && above.Status(files::LastComponent(folder), error).exists && !error)
    error = std::make_error_code(std::errc::file_exists);
  if (!error) above.Writable(error);
  return error;
}

// A usage error when two named files would have one output under --into.
std::optional<int> CheckFileOutputs(const Options& options) {
  std::unordered_set<std::string> outputs;
  for (const auto& path : options.paths) {
    const std::string name = files::LastComponent(path);
    if (name.empty()) continue;  // reported as no file name
    const std::string output = convert::ToggledName(name);
    if (!outputs.insert(output).second) {
      return UsageError(fmt::format("two files would go to {}: give them different names, or one run each",
                                    PrintablePath(files::JoinPath(options.into, output))));
    }
  }
  return std::nullopt;
}

// The mirrors of the walked folders under --into (DIR/<last component>, where they exist): none
// may be a walked folder itself, for the outputs would then go into a tree that a walk reads.
// (A DIR inside a walked folder is left out of that folder's walk, and so is all below it.)
class MirrorCheck {
 public:
  // Takes the walked folder `folder` (`identity`; zero where there is none, else already in
  // `walked`), whose mirror is `name`; the words of the usage error when a mirror is a walked
  // folder now, else "". The first mirror, and the first folder, to be one is the one named.
  std::string Add(const std::string& folder, const files::FileIdentity& identity, const std::string& name,
                  const std::string& into, const WalkedFolders& walked) {
    std::error_code error;
    const files::OpenFolder base = files::OpenFolder::Open(into, error);
    const files::OpenFolder mirror = error ? files::OpenFolder() : base.OpenSubfolder(name, error);  // no link
    const files::FileIdentity mirror_identity = error ? files::FileIdentity() : mirror.Identity(error);
    const std::string mirror_path = files::JoinPath(into, name);
    if (!error && mirror_identity.node != 0) mirrors_.try_emplace(files::KeyOf(mirror_identity), mirror_path);
    // The new folder against every mirror, the new mirror against every folder.
    if (identity.node != 0) {
      const auto found = mirrors_.find(files::KeyOf(identity));
      if (found != mirrors_.end()) return Problem(into, found->second, folder);
    }
    if (!error && mirror_identity.node != 0) {
      const std::string walked_path = walked.First(mirror_identity);
      if (!walked_path.empty()) return Problem(into, mirror_path, walked_path);
    }
    return "";
  }

 private:
  static std::string Problem(const std::string& into, const std::string& mirror, const std::string& folder) {
    return fmt::format("--into {}: the mirror {} is the folder {} itself: outputs would go into its tree",
                       PrintablePath(into), PrintablePath(mirror), PrintablePath(folder));
  }

  std::unordered_map<files::ObjectKey, std::string, files::ObjectKeyHash> mirrors_;  // each to its first path
};

// What keeps the walked folder at `folder` from going under --into as the run's other folders
// do (`names`: their mirrors' names so far, to which its own is added; `into`: DIR's identity);
// "" when nothing does.
std::string IntoProblem(const std::string& folder, const std::string& into, const files::FileIdentity& into_identity,
                        std::unordered_set<std::string>& names, WalkedFolders& walked, MirrorCheck& mirrors) {
  const std::string name = convert::MirrorName(folder);
  if (name.empty()) return fmt::format("--into needs a folder with a name, not {}", PrintablePath(folder));
  if (!names.insert(name).second) {
    return fmt::format("two folders would go to {}: give them different last names, or one run each",
                       PrintablePath(files::JoinPath(into, name)));
  }
  const files::FileIdentity identity = FolderIdentity(folder);
  if (identity.node != 0 && files::SameObject(identity, into_identity)) {
    return fmt::format("--into {} is the folder {} itself", PrintablePath(into), PrintablePath(folder));
  }
  if (identity.node != 0) walked.Add(identity, folder);
  return mirrors.Add(folder, identity, name, into, walked);
}

// Sets up --into DIR in `environment`: the paths of the command line checked against it (the
// folders by IntoProblem), then DIR made when missing in a run that writes (a dry run of one
// checks that it could be made), and its identity taken. Returns the status to end with at once
// after a usage error or a failure.
std::optional<int> SetUpInto(const Options& options, bool toggle, convert::ConversionEnvironment& environment,
                             std::unordered_set<std::string>& names, WalkedFolders& walked,
                             MirrorCheck& mirrors) {
  environment.into = options.into;
  const bool missing = !FolderAt(options.into);
  if (missing && FileAt(options.into))
    return UsageError(fmt::format("--into {} is no folder", PrintablePath(options.into)));
  if (toggle) {
    if (auto status = CheckFileOutputs(options)) return status;
  } else {
    const files::FileIdentity into_identity = FolderIdentity(options.into);  // zero while missing
    for (const auto& folder : options.paths) {
      const std::string problem = IntoProblem(folder, options.into, into_identity, names, walked, mirrors);
      if (!problem.empty()) return UsageError(problem);
    }
  }
  if (missing && environment.WouldWrite()) {
    // A run that writes tries to make DIR whatever the look found (on Windows the look makes a
    // file, which a folder may refuse where it takes a subfolder); where it fails, the look's
    // reason, the one the dry run gives, comes first.
    std::error_code why = WhyFolderCannotBeMade(options.into);
    if (!environment.dry_run) {
      std::error_code not_made;
      const bool made = files::MakeFolder(files::WithoutTrailingSeparators(options.into), not_made);
      why = made ? std::error_code() : why ? why : not_made;
    }
    if (why) {
      PrintError(fmt::format("cannot make the folder {}: {}", PrintablePath(options.into), files::ErrorText(why)));
      return TroubleStatus(options);
    }
  }
  environment.into_identity = FolderIdentity(options.into);
  return std::nullopt;
}

// A walk from a --files0-from list hands its folders to one pool after another, this many at a
// time, so that the folders waiting to be walked never grow with the list.
constexpr std::size_t kListedFoldersAtOnce = 64;

int Run(Options options) {
  Direction direction = options.direction;
  if (direction == Direction::None && options.paths.size() == 1 && FolderAt(options.paths[0])) {
    if (!IsTerminal(Stream::Input) || !IsTerminal(Stream::Error)) {
      return UsageError(
          fmt::format("{} is a folder; give --encode or --decode to walk it", PrintablePath(options.paths[0])));
    }
    auto answer = AskDirection(options.paths[0]);
    if (!answer) return 0;  // cancelled: nothing to do
    direction = *answer;
  }
  const bool toggle = direction == Direction::None;
  if (toggle && options.Selects()) {
    return UsageError("--ext and --exclude choose the files of folder walks: give --encode or --decode");
  }
  if (toggle && options.delete_extras) {
    return UsageError("--delete removes the extras of folder walks: give --encode or --decode");
  }

  static InterruptTarget interrupt_target;  // outlives every pool; the watch lives to the end
  base::StartInterruptWatch([] { interrupt_target.Interrupt(); });

  convert::ConversionEnvironment environment;
  environment.dry_run = options.dry_run;
  environment.action = options.action;
  environment.delete_extras = options.delete_extras;
  environment.selection.SetExtensions(options.extensions);
  for (const auto& pattern : options.excludes) environment.selection.Exclude(pattern);

  PathList paths(options.paths);
  const std::string list_name = options.files0_from.value_or("");
  if (options.files0_from) {
    std::error_code error;
    if (!paths.OpenList(list_name, error)) {
      PrintError(fmt::format("cannot read the list {}: {}", PrintablePath(list_name), files::ErrorText(error)));
      return TroubleStatus(options);
    }
  }
  std::unordered_set<std::string> into_names;
  WalkedFolders walked;
  MirrorCheck mirrors;
  convert::WrittenOutputs written_outputs;  // under --into, where outputs of different folders meet in one
  if (!options.into.empty()) {
    if (auto status = SetUpInto(options, toggle, environment, into_names, walked, mirrors)) return *status;
    environment.is_walked_folder = [&walked](const files::FileIdentity& identity) { return walked.Has(identity); };
    environment.written = &written_outputs;
  }

  ProgressLine progress(options.progress && IsTerminal(Stream::Error) && RedrawsInPlace(), IsTerminal(Stream::Output));
  // A report no one reads any more stops the run as an interrupt would: no new file is taken.
  progress.OnBrokenOutput([] { interrupt_target.Interrupt(); });
  const auto stopped = [&progress] { return base::Interrupted() || progress.OutputBroken(); };
  Report report(
      {options.json, options.quiet, options.dry_run, toggle, !options.into.empty() && !toggle, options.action},
      progress);
  environment.observer = &report;
  paths.on_empty_name = [&](std::uint64_t position) { report.EmptyName(list_name, position); };

  // The paths in the order given; their number, when it is known before the run.
  std::optional<std::uint64_t> count;
  if (!options.files0_from) count = options.paths.size();
  std::unordered_set<files::ObjectKey, files::ObjectKeyHash> named;  // but those not there
  std::optional<PathList> read_first;
  if (toggle && options.action == convert::Action::Clean) {
    // Clean must know every named file before it removes the first twin, which may be one of them:
    // a list is read whole first.
    std::vector<std::string> all;
    for (std::string path; paths.Next(path);) all.push_back(path);  // as typed, for the report
    for (const auto& path : all) {
      const files::FileIdentity identity = EntryIdentity(InCurrentFolderIfBare(path));
      if (identity.node != 0) named.insert(files::KeyOf(identity));
    }
    environment.is_named_source = [&named](const files::FileIdentity& identity) {
      return named.count(files::KeyOf(identity)) != 0;
    };
    count = all.size();
    read_first.emplace(std::move(all));
  }
  PathList& source = read_first ? *read_first : paths;

  const auto start = std::chrono::steady_clock::now();
  progress.Start();
  std::uint64_t not_started = 0;
  std::string path;
  if (toggle) {
    if (count) {
      progress.Plan(*count);
      progress.AllPlanned();
    }
    // In the order given, one after the other: a later path may read what an earlier wrote.
    std::uint64_t done = 0;
    while (!stopped() && source.Next(path)) {
      if (!count) progress.Plan(1);
      const std::string target = InCurrentFolderIfBare(path);
      if (NothingAt(target)) report.NoSuchPath(path);  // named as typed
      else convert::ProcessTarget(target, convert::ModeToggle, environment);
      ++done;
    }
    not_started = count ? *count - done : 0;  // the rest of a list is not read
  } else {
    bool more = source.Next(path);
    while (more && !stopped()) {
      convert::FolderRun::Settings settings;
      settings.workers = options.jobs;
      bool last_pool = false;  // the pool that takes the last folder: its listing is the run's
      settings.on_listed = [&progress, &last_pool](std::uint64_t files, bool whole) {
        progress.Plan(files);
        if (whole && last_pool) progress.AllPlanned();
      };
      convert::FolderRun run(
          direction == Direction::Encode ? convert::Direction::Encode : convert::Direction::Decode, std::move(settings),
          environment);
      interrupt_target.Set(&run);
      for (std::size_t added = 0; more && !stopped() && (!options.files0_from || added < kListedFoldersAtOnce);
           ++added, more = source.Next(path)) {
        const std::string problem =
            options.files0_from && !options.into.empty()
                ? IntoProblem(path, environment.into, environment.into_identity, into_names, walked, mirrors)
                : "";
        if (!problem.empty()) {
          PrintError(problem);
          report.Trouble();
        } else if (FolderAt(path)) {
          run.Add(path);
        } else if (NothingAt(path)) {  // a line in order with the walks' lines, as the next one
          run.Note([&report, path] { report.NoSuchPath(path); });
        } else {
          run.Note([&report, path] { report.NotAFolder(path); });
        }
      }
      last_pool = !more;
      run.Finish();
      interrupt_target.Set(nullptr);
      not_started += run.Dropped();
    }
  }
  if (paths.ReadError()) {
    PrintError(
        fmt::format("cannot read the list {}: {}", PrintablePath(list_name), files::ErrorText(paths.ReadError())));
    report.Trouble();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  progress.Stop();
  const bool stopped_early = progress.OutputBroken();  // not just the summary lost
  report.Summary(seconds, base::Interrupted(), not_started);

  bool written = false;
  if (stopped_early) {
    std::fflush(stdout);
    PrintError("standard output was closed by its reader: the run stopped early, the files under way finished");
  } else {
    written = StandardOutputWritten();
  }
  if (base::Interrupted()) base::EndByInterrupt();  // the caller sees the death by the signal
  if (report.AnyTrouble() || !written) return TroubleStatus(options);
  return report.AnyFailure() ? kStatusFailure : kStatusSuccess;
}

}  // namespace
}  // namespace cli

int main(int argc, char** argv) {
  if (!base::OpenStandardDescriptors()) return cli::kStatusFailure;  // nowhere safe to print
  auto parsed = cli::ParseCommandLine(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  return cli::Run(std::move(std::get<cli::Options>(parsed)));
}
