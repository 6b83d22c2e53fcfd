#include "Conversion.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <system_error>

#include "BinaryFile.h"
#include "ConversionEnvironment.h"
#include "PlatformConstants.h"
#include "TemporaryOutput.h"

namespace convert {

using fileio::TemporaryOutput;

fileio::FileIOC& FileIO() {
  static fileio::FileIOC file_io;
  return file_io;
}

ConversionEnvironment& Environment() {
  static ConversionEnvironment environment;
  return environment;
}

namespace {

constexpr char kPrefix = '!';
constexpr std::array<std::string_view, 4> kAcceptedExtensions = {"bmp", "tga", "txt", "dat"};

void Report(const FileOutcome& outcome) {
  if (auto* observer = Environment().observer) observer->FileDone(outcome);
}

void ReportSkip(const std::string& source, const std::string& output, SkipReason reason, int code = 0) {
  FileOutcome outcome{source, output};
  outcome.reason = reason;
  outcome.error_code = code;
  Report(outcome);
}

// The text after the last "." of the whole path, lower-cased; "" when there is none. For a name
// without a dot this may be taken from a folder name, and then holds a separator and matches
// nothing.
std::string ExtensionOf(const std::string& path) {
  auto dot = path.rfind('.');
  if (dot == std::string::npos) return {};
  std::string extension = path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); });
  return extension;
}

bool IsAccepted(const std::string& path) {
  auto extension = ExtensionOf(path);
  return std::find(kAcceptedExtensions.begin(), kAcceptedExtensions.end(), extension) != kAcceptedExtensions.end();
}

SkipReason ReasonFor(TemporaryOutput::KeepResult result) {
  switch (result) {
    case TemporaryOutput::KeepResult::TargetReadOnly: return SkipReason::OutputReadOnly;
    case TemporaryOutput::KeepResult::TargetIsFolder: return SkipReason::OutputIsFolder;
    case TemporaryOutput::KeepResult::NameTooLong: return SkipReason::OutputNameTooLong;
    case TemporaryOutput::KeepResult::Kept: break;
  }
  return SkipReason::CannotWrite;
}

// True when the source still has the length it had when it was read. ReadFileBin pads a read
// that the file's end cuts short with zeros, so a source that shrank (or grew) meanwhile would
// give an output that is the negation of no version of it.
bool StillOfLength(const std::string& source, std::size_t length) {
  try {
    return fileio::FileLength(source) == static_cast<std::int64_t>(length);
  } catch (const fileio::PlatformError&) {
    return false;
  }
}

// Why a read that the host did not fail gave no bytes: the source is empty, or ReadFileBin
// refused it on its own (a length beyond its 32 bits, or no memory for the buffer). Only the
// first is "empty"; a walk passes over empty files as no failure, so a refused file must not
// pass for one.
SkipReason WhyNothingWasRead(const std::string& source, int& error_code) {
  try {
    auto length = fileio::FileLength(source);
    if (length == 0) return SkipReason::Empty;
    if (length > std::numeric_limits<std::int32_t>::max()) error_code = EFBIG;
  } catch (const fileio::PlatformError& error) {
    error_code = error.code();
  }
  return SkipReason::CannotRead;
}

// Where the walked folder's own part of a listed path ends: the paths of a walk all begin with
// the folder as it was named (less one trailing separator), then a separator.
std::size_t TreePartStart(const std::string& folder) {
  std::size_t length = folder.size() > 1 && folder.back() == fileio::kPathSeparator ? folder.size() - 1 : folder.size();
  return length > 0 && folder[length - 1] == fileio::kPathSeparator ? length : length + 1;
}

// True when every folder between the walked folder and the file at `path` is still a folder and
// not a link. A subfolder that was replaced by a link while the tree was walked would otherwise
// lead the conversion, and its output, out of the tree. Only the part of the path below the
// walked folder is looked at, one status query a level, so that a flat tree costs nothing. The
// test is made right before each file; a change in the moment between it and the conversion is
// not caught.
bool StillInsideTree(std::size_t tree_part_start, const std::string& path) {
  for (auto separator = path.find(fileio::kPathSeparator, tree_part_start); separator != std::string::npos;
       separator = path.find(fileio::kPathSeparator, separator + 1)) {
    std::error_code error;
    auto status = std::filesystem::symlink_status(path.substr(0, separator), error);
    if (error || !std::filesystem::is_directory(status)) return false;
  }
  return true;
}

}  // namespace

void ProcessTarget(const std::string& target, std::int32_t mode) {
  if (mode == ModeToggle) {
    if (FileIO().FileExists(target)) ProcessFile(target, mode);
    else ReportSkip(target, "", SkipReason::NotAFile);
    return;
  }
  const auto tree_part_start = TreePartStart(target);
  fileio::TextArray files;
  std::int32_t count = FileIO().EnumFile(target, files, fileio::True, "", 0);
  for (std::int32_t i = 0; i < count; ++i) {
    const auto& path = files[static_cast<std::size_t>(i)];
    if (!IsAccepted(path)) continue;
    if (StillInsideTree(tree_part_start, path)) ProcessFile(path, mode);
    else ReportSkip(path, "", SkipReason::SourceChanged);
  }
  if (auto* scheduler = Environment().scheduler) scheduler->Finish();
}

void ProcessFile(const std::string& path, std::int32_t mode) {
  auto separator = path.rfind(fileio::kPathSeparator);
  if (separator == std::string::npos || separator + 1 == path.size()) {
    ReportSkip(path, "", SkipReason::NoFileName);
    return;
  }
  std::string folder = path.substr(0, separator + 1);
  std::string name = path.substr(separator + 1);
  bool prefixed = name[0] == kPrefix && name.size() > 1;
  std::string output = prefixed ? folder + name.substr(1) : folder + kPrefix + name;
  if (mode == ModeEncode && !prefixed) return;
  if (mode == ModeDecode && prefixed) return;

  auto* scheduler = Environment().scheduler;
  if (scheduler != nullptr && mode != ModeToggle) scheduler->Submit(path, output);
  else ConvertFile(path, output);
}

void ConvertFile(const std::string& source, const std::string& output) {
  const auto& environment = Environment();
  if (environment.let_messages_through) environment.let_messages_through();

  FileOutcome outcome{source, output};
  try {
    fileio::ClearLastError();
    fileio::ByteArray buffer = FileIO().ReadFileBin(source, 1, -1);
    if (buffer.empty()) {
      outcome.error_code = fileio::LastErrorCode();
      outcome.reason = outcome.error_code != 0 ? SkipReason::CannotRead : WhyNothingWasRead(source, outcome.error_code);
      Report(outcome);
      return;
    }
    if (!StillOfLength(source, buffer.size())) {
      outcome.reason = SkipReason::SourceChanged;
      Report(outcome);
      return;
    }
    NegateBytes(buffer.data(), buffer.size());
    // Checked first too, so that no temporary file is written for an output that must stay.
    auto result = TemporaryOutput::CheckTarget(output);
    if (!environment.dry_run && result == TemporaryOutput::KeepResult::Kept) {
      TemporaryOutput written(output);
      written.Write(buffer.data(), buffer.size());
      result = written.Keep();
    }
    outcome.converted = result == TemporaryOutput::KeepResult::Kept;
    outcome.reason = ReasonFor(result);
    outcome.bytes = outcome.converted ? buffer.size() : 0;
  } catch (const fileio::PlatformError& error) {
    outcome.reason = SkipReason::CannotWrite;
    outcome.error_code = error.code();
  } catch (...) {
    outcome.reason = SkipReason::CannotWrite;
  }
  Report(outcome);
}

std::string Describe(const FileOutcome& outcome) {
  auto with_message = [&](const char* what) {
    return outcome.error_code == 0 ? std::string(what) : std::string(what) + ": " + fileio::ErrorMessage(outcome.error_code);
  };
  if (outcome.converted) return "converted";
  switch (outcome.reason) {
    case SkipReason::NotAFile: return "not a file";
    case SkipReason::NoFileName: return "no folder part or no file name";
    case SkipReason::Empty: return "empty";
    case SkipReason::CannotRead: return with_message("cannot be read");
    case SkipReason::SourceChanged: return "changed during the run";
    case SkipReason::OutputReadOnly: return "output is read-only";
    case SkipReason::OutputIsFolder: return "output is a folder";
    case SkipReason::OutputNameTooLong: return "output name too long";
    case SkipReason::CannotWrite: return with_message("cannot be written");
  }
  return "skipped";
}

}  // namespace convert
