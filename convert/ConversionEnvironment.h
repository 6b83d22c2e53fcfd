// What a program may plug into the conversion. The desktop program installs only the hook that
// lets window messages through; the command-line program installs an observer, a scheduler and
// the dry-run switch. Set it up before a run and leave it unchanged while one is under way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace convert {

// Why a file was not converted.
enum class SkipReason {
  NotAFile,           // the target is no existing file (a folder, nothing, a FIFO, a device)
  NoFileName,         // the path has no folder part, or ends in a separator
  Empty,              // the source holds no bytes
  CannotRead,         // the source could not be read (error_code says why)
  SourceChanged,      // the source grew, shrank or went away while it was read, or its folder
                      // left the walked tree (replaced by a link) during the walk
  OutputReadOnly,     // a read-only file stands at the output name
  OutputIsFolder,     // a folder stands at the output name
  OutputNameTooLong,  // the file system refuses the output name
  CannotWrite,        // the output could not be written (error_code says why)
};

// The outcome of one file.
struct FileOutcome {
  std::string source;
  std::string output;          // empty when none could be derived
  bool converted = false;      // in a dry run: would be converted
  std::uint64_t bytes = 0;     // the number of bytes converted
  SkipReason reason = SkipReason::NotAFile;  // when not converted
  int error_code = 0;          // the host's error number, for CannotRead and CannotWrite
};

// A short English text for a skip: "empty", "cannot be read: Permission denied", ...
std::string Describe(const FileOutcome& outcome);

// Told the outcome of every file a run deals with. May be called from several threads at once
// when a scheduler runs conversions in parallel.
class ConversionObserver {
 public:
  virtual ~ConversionObserver() = default;
  virtual void FileDone(const FileOutcome& outcome) = 0;
};

// Takes the conversions of a folder walk. Submit() may run ConvertFile(source, output) at once or
// later, on any thread; Finish() returns once everything submitted has been dealt with.
class FileScheduler {
 public:
  virtual ~FileScheduler() = default;
  virtual void Submit(const std::string& source, const std::string& output) = 0;
  virtual void Finish() = 0;
};

struct ConversionEnvironment {
  std::function<void()> let_messages_through;  // called once before each file is converted
  ConversionObserver* observer = nullptr;
  FileScheduler* scheduler = nullptr;  // folder walks only; toggle runs stay in order
  bool dry_run = false;                // decide and report, but write nothing
};

// The environment every conversion of this process uses.
ConversionEnvironment& Environment();

}  // namespace convert
