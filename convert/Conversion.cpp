#include "convert/Conversion.h"

#include "convert/ConversionEnvironment.h"
#include "convert/FileConversion.h"
#include "fileio/FileAccess.h"
#include "fileio/PathText.h"

namespace convert {

fileio::FileIOC& FileIO() {
  static fileio::FileIOC file_io;
  return file_io;
}

ConversionEnvironment& Environment() {
  static ConversionEnvironment environment;
  return environment;
}

namespace {

void ReportSkip(const std::string& source, SkipReason reason) {
  FileOutcome outcome{source, ""};
  outcome.reason = reason;
  Environment().Report(outcome);
}

}  // namespace

void ProcessTarget(const std::string& target, std::int32_t mode) {
  if (mode == ModeToggle) {
    if (FileIO().FileExists(target)) ProcessFile(target, mode);
    else ReportSkip(target, SkipReason::NotAFile);
    return;
  }
  WalkAndConvert(target, mode, Environment());
}

void ProcessFile(const std::string& path, std::int32_t mode) {
  const std::size_t name_start = fileio::LastComponentStart(path);
  if (name_start == 0 || name_start == path.size()) {
    ReportSkip(path, SkipReason::NoFileName);
    return;
  }
  const std::string name = path.substr(name_start);
  if (mode == ModeEncode && !IsPrefixed(name)) return;
  if (mode == ModeDecode && IsPrefixed(name)) return;
  ConvertFile(path, path.substr(0, name_start) + ToggledName(name));
}

void ConvertFile(const std::string& source, const std::string& output) {
  const std::string folder_path = fileio::FolderPart(source);
  const FileJob job{fileio::LastComponent(source), fileio::LastComponent(output)};
  std::error_code error;
  fileio::OpenFolder folder;
  if (fileio::FolderPart(output) == folder_path) folder = fileio::OpenFolder::Open(folder_path, error);
  else error = std::make_error_code(std::errc::invalid_argument);  // outputs go beside their source
  if (error) {
    FileOutcome outcome{source, output};
    outcome.reason = SkipReason::CannotRead;
    outcome.error = error;
    Environment().Report(outcome);
    return;
  }
  ConvertInFolder(folder, folder_path, job, Environment());
}

std::string Describe(const FileOutcome& outcome) {
  auto with_message = [&](const char* what) {
    return outcome.error ? std::string(what) + ": " + fileio::ErrorText(outcome.error) : std::string(what);
  };
  if (outcome.converted) return "converted";
  switch (outcome.reason) {
    case SkipReason::NotAFile: return "not a file";
    case SkipReason::NoFileName: return "no folder part or no file name";
    case SkipReason::Empty: return "empty";
    case SkipReason::CannotRead: return with_message("cannot be read");
    case SkipReason::FolderUnreadable: return with_message("cannot be read");
    case SkipReason::SourceChanged: return "changed during the run";
    case SkipReason::OutputReadOnly: return "output is read-only";
    case SkipReason::OutputIsFolder: return "output is a folder";
    case SkipReason::OutputNameTooLong: return "output name too long";
    case SkipReason::CannotWrite: return with_message("cannot be written");
  }
  return "skipped";
}

}  // namespace convert
