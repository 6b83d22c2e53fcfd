// What a program may plug into the conversion, and what the conversion tells it. Each run is handed
// its environment: the desktop program's forms give the hook that lets window messages through;
// the command-line program an observer and the dry-run switch, and it runs folder walks in
// parallel (FolderRun.h). An environment stays unchanged while a run is under way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

namespace convert {

// Why a file (or a folder of a walk) was not converted.
enum class SkipReason {
  NotAFile,           // the target is no existing file (a folder, nothing, a FIFO, a device)
  NoFileName,         // the path has no folder part, or ends in a separator
  Empty,              // the source holds no bytes
  CannotRead,         // the source could not be read (error says why)
  FolderUnreadable,   // a folder of a walk could not be opened or listed (error says why); its
                      // files and subfolders are left out
  SourceChanged,      // the source grew, shrank, was replaced or went away while it was read
  OutputReadOnly,     // a read-only file stands at the output name
  OutputIsFolder,     // a folder stands at the output name
  OutputNameTooLong,  // the file system refuses the output name
  CannotWrite,        // the output could not be written (error says why)
};

// The outcome of one file, or of one folder of a walk that could not be read.
struct FileOutcome {
  std::string source{};
  std::string output{};                      // empty when none could be derived, and for a folder
  bool converted = false;                    // in a dry run: would be converted
  std::uint64_t bytes = 0;                   // the number of bytes converted
  SkipReason reason = SkipReason::NotAFile;  // when not converted
  std::error_code error{};                   // the host's error, for CannotRead, FolderUnreadable, CannotWrite
};

// A short English text for a skip: "empty", "cannot be read: Permission denied", ...
std::string Describe(const FileOutcome& outcome);

// Told the outcome of every file a run deals with. May be called from several threads at once
// when folders are walked in parallel.
class ConversionObserver {
 public:
  virtual ~ConversionObserver() = default;
  virtual void FileDone(const FileOutcome& outcome) = 0;
};

struct ConversionEnvironment {
  std::function<void()> let_messages_through;  // called once before each file is converted
  ConversionObserver* observer = nullptr;
  bool dry_run = false;  // decide and report, but read and write nothing

  void Report(const FileOutcome& outcome) const {
    if (observer != nullptr) observer->FileDone(outcome);
  }
};

}  // namespace convert
