#include "convert/Conversion.h"

#include <optional>

#include "convert/ConversionEnvironment.h"
#include "convert/FolderRun.h"
#include "convert/Job.h"
#include "convert/Names.h"
#include "convert/StreamBuffer.h"
#include "files/FileAccess.h"
#include "files/PathText.h"

namespace convert {

fileio::FileIOC& FileIO() {
  // Built at the first call; the language makes that safe even when several threads call at once.
  static fileio::FileIOC file_io;
  return file_io;
}

namespace {

// The direction of a folder mode; none for ModeToggle, or a number that is no mode.
std::optional<Direction> DirectionOf(std::int32_t mode) {
  if (mode == ModeEncode) return Direction::Encode;
  if (mode == ModeDecode) return Direction::Decode;
  return std::nullopt;
}

// For skips found before an output name is known, so the outcome's output stays empty.
void ReportSkip(const ConversionEnvironment& environment, const std::string& source, SkipReason reason) {
  FileOutcome outcome{source, ""};
  outcome.reason = reason;
  environment.Report(outcome);
}

}  // namespace

void ProcessTarget(const std::string& target, std::int32_t mode, const ConversionEnvironment& environment) {
  if (mode == ModeToggle) {
    if (FileIO().FileExists(target)) ProcessFile(target, mode, environment);
    else ReportSkip(environment, target, SkipReason::NotAFile);
    return;
  }
  const std::optional<Direction> direction = DirectionOf(mode);
  if (!direction) return;
  // On this thread, which lets the window's messages through before each file.
  WrittenOutputs written;  // under --into, where outputs of different folders meet in one
  ConversionEnvironment walk_environment = environment;
  if (!walk_environment.into.empty() && walk_environment.written == nullptr) walk_environment.written = &written;
  FolderRun run(*direction, {.workers = 0}, walk_environment);
  run.Add(target);
  run.Finish();
}

void ProcessFile(const std::string& path, std::int32_t mode, const ConversionEnvironment& environment) {
  const std::size_t name_start = files::LastComponentStart(path);
  if (name_start == 0 || name_start == path.size()) {
    ReportSkip(environment, path, SkipReason::NoFileName);
    return;
  }
  const std::string name = path.substr(name_start);
  const std::optional<Direction> direction = DirectionOf(mode);
  if (direction && !IsSourceFor(*direction, name)) return;
  const std::string output_folder = environment.into.empty()
                                        ? path.substr(0, name_start)
                                        : files::WithTrailingSeparator(environment.into);
  ConvertFile(path, output_folder + ToggledName(name), environment);
}

void ConvertFile(const std::string& source, const std::string& output, const ConversionEnvironment& environment) {
  const std::string folder_path = files::FolderPart(source);
  const FileJob job{files::LastComponent(source), files::LastComponent(output)};
  std::error_code error;
  files::OpenFolder folder;
  OutputPlace place;  // beside the source, or in the --into folder
  if (!environment.into.empty()) {
    place.path = files::FolderPart(output);
    place.folder = files::OpenFolder::Open(environment.into, error);
    place.absent = error == std::errc::no_such_file_or_directory && !environment.Writes();
    if (place.absent) error.clear();
  } else if (files::FolderPart(output) != folder_path) {
    error = std::make_error_code(std::errc::invalid_argument);  // outputs go beside their source
  }
  const bool output_unusable = static_cast<bool>(error) && !environment.into.empty();
  if (!error) folder = files::OpenFolder::Open(folder_path, error);
  if (error) {
    FileOutcome outcome{source, output};
    outcome.reason = output_unusable ? SkipReason::CannotWrite : SkipReason::CannotRead;
    outcome.error = error;
    environment.Report(outcome);
    return;
  }
  StreamBuffer buffer;
  DoAction(folder, folder_path, place, job, buffer, environment);
}

void WrittenOutputs::Note(const files::FileIdentity& output, const files::FileIdentity& source,
                          const std::string& source_path) {
  std::lock_guard lock(mutex_);
  written_[{output.device, output.node}] = Written{source.device, source.node, source_path};
}

std::string WrittenOutputs::Claim(const files::FileIdentity& twin, const files::FileIdentity& source,
                                  const std::string& source_path) {
  std::lock_guard lock(mutex_);
  auto [found, fresh] =
      written_.try_emplace({twin.device, twin.node}, Written{source.device, source.node, source_path});
  if (fresh || (found->second.source_device == source.device && found->second.source_node == source.node)) return "";
  return found->second.source_path;
}

void WrittenOutputs::Forget(const files::FileIdentity& output) {
  std::lock_guard lock(mutex_);
  written_.erase({output.device, output.node});
}

std::string WrittenOutputs::WrittenForOther(const files::FileIdentity& there,
                                            const files::FileIdentity& source) const {
  std::lock_guard lock(mutex_);
  auto found = written_.find({there.device, there.node});
  if (found == written_.end() ||
      (found->second.source_device == source.device && found->second.source_node == source.node))
    return "";
  return found->second.source_path;
}

std::string Describe(const FileOutcome& outcome, std::string_view output_shown) {
  auto with_message = [&](std::string what) {
    return outcome.error ? what + ": " + files::ErrorText(outcome.error) : what;
  };
  // "output a/!x.txt is a folder"; without a path to show, "output is a folder".
  auto named = [&](const char* noun, const char* what) {
    std::string text = noun;
    if (!output_shown.empty()) text.append(" ").append(output_shown);
    return text.append(" ").append(what);
  };
  if (outcome.converted) return "converted";
  switch (outcome.reason) {
    case SkipReason::NotAFile: return "not a file";
    case SkipReason::NoFileName: return "no folder part or no file name";
    case SkipReason::Empty: return "empty";
    case SkipReason::CannotRead: return with_message("cannot be read");
    case SkipReason::FolderUnreadable: return with_message("cannot be read");
    case SkipReason::SourceChanged: return "changed during the run";
    case SkipReason::OutputReadOnly:
      return named("output", "is read-only: make it writable or remove it to have it replaced");
    case SkipReason::OutputIsFolder: return named("output", "is a folder");
    case SkipReason::OutputNameTooLong: return named("output name", "is too long for the file system");
    case SkipReason::OutputIsSource: return named("output", "is the source itself");
    case SkipReason::OutputAppendOnly: return named("output", "cannot be replaced: its folder is append-only");
    case SkipReason::CannotWrite: return with_message(named("output", "cannot be written"));
    case SkipReason::TwinUnreadable: return with_message(named("twin", "cannot be read"));
    case SkipReason::NoOutputFolder: return with_message("output folder cannot be made");
    case SkipReason::OutputTaken:
      return named("output", ("was written for " + outcome.written_for + " earlier in this run").c_str());
    case SkipReason::MirrorInTree: return "mirror folder " + outcome.mirror + " is a folder this run walks";
  }
  return "skipped";
}

}  // namespace convert
