// What a program may plug into the conversion, and what the conversion tells it. Each run is handed
// its environment: the desktop program's forms give the hook that lets window messages through;
// the command-line program an observer and the dry-run switch. Both walk folders through one
// FolderRun (FolderRun.h): the desktop program's on its window's thread, the other's in parallel. An environment stays unchanged while a run is under way.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "convert/Selection.h"
#include "files/FileAccess.h"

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
  OutputIsSource,     // the file at the output name is the source itself (by a link or another name)
  OutputAppendOnly,   // the output's folder is append-only: a file at the output name cannot be replaced
  CannotWrite,        // the output could not be written (error says why)
  TwinUnreadable,     // the twin could not be read for a comparison (error says why)
  NoOutputFolder,     // a folder of the output tree (under --into) could not be made or opened
                      // (error says why); the files and subfolders of its source are left out
  OutputTaken,        // the run wrote the file at the output name for another source
                      // (written_for), as where a folder takes two names in any case for one
  MirrorInTree,       // under --into, a folder of the output tree (mirror) is, or lies inside, a
                      // folder the run walks: nothing is written, removed or compared there
};

// What a run does with each chosen source and its twin, the output a conversion writes for it.
enum class Action {
  Convert,  // write the twin
  Check,    // compare the twin with the source's negation; write nothing
  Update,   // write the twin unless it is already exact
  Clean,    // remove the twin when it is exact
};

// How a twin stood against its source, in the runs that compare them; None in a conversion.
// Extra: a file of a mirror under --into that no chosen source would write (Twins.h), or a mirror
// folder removed because removing extras left it empty.
enum class TwinState { None, Exact, Differs, Missing, UpToDate, Removed, Kept, Extra };

// Why a twin is not exact (Differs), or why it was kept (Kept).
enum class TwinDifference {
  None,
  Bytes,        // same size; first_difference is the offset (from 0) of the first byte that differs
  Sizes,        // bytes is the source's size, twin_bytes the twin's
  Link,         // a link stands at the twin's name
  NotAFile,     // something that is neither file nor folder stands there
  ReadOnly,     // an exact twin that is read-only: kept, like every read-only output
  IsSource,     // an exact twin that is itself a chosen source
  Changed,      // the twin changed between the comparison and the removal; what was found at its
                // name instead is at moved_to where it could not go back
  Access,       // an exact twin open to more than its source (Check), or narrowed to it (Update)
  OtherSource,  // Clean under --into: the run met the twin as the twin of another source
                // (written_for), as where a folder takes two names in any case for one: kept
};

// The outcome of one file, or of one folder of a walk that could not be read.
struct FileOutcome {
  std::string source{};
  std::string output{};                      // empty when none could be derived, and for a folder
  bool converted = false;                    // in a dry run: would be converted
  std::uint64_t bytes = 0;                   // the number of bytes converted
  SkipReason reason = SkipReason::NotAFile;  // when not converted
  std::error_code error{};                   // the host's error, for CannotRead, FolderUnreadable, CannotWrite
  TwinState twin = TwinState::None;
  TwinDifference difference = TwinDifference::None;
  std::uint64_t first_difference = 0;
  std::uint64_t twin_bytes = 0;
  std::string written_for{};   // for OutputTaken and OtherSource: the other source
  std::string moved_to{};      // Changed: the path of the file found at the twin's name, kept there
  std::string mirror{};        // MirrorInTree: the mirror folder found to be a walked folder
  bool removed = false;        // Extra: removed (in a dry run: would be)
  bool is_folder = false;      // Extra: a mirror folder left empty, `output` its path
  std::uint64_t compared = 0;  // the bytes of the source read to compare it with its twin
};

// A short English text for a skip: "empty", "cannot be read: Permission denied", ... A refusal
// to write the output names it by `output_shown` (the output's path as the caller shows it):
// "output a/!x.txt is read-only: make it writable or remove it to have it replaced".
std::string Describe(const FileOutcome& outcome, std::string_view output_shown);

// Told the outcome of every file a run deals with. May be called from several threads at once
// when folders are walked in parallel.
class ConversionObserver {
 public:
  virtual ~ConversionObserver() = default;
  virtual void FileDone(const FileOutcome& outcome) = 0;
  // A walk listed a folder with `files` files whose extension it does not take.
  virtual void LeftAlone(std::uint64_t files) { static_cast<void>(files); }
  // False when the outcome makes no line (it is only counted), so that its order does not
  // matter: a parallel run then tells it at once instead of holding it back (FolderRun.h).
  virtual bool Prints(const FileOutcome& outcome) const {
    static_cast<void>(outcome);
    return true;
  }
  // FileDone() in two, for a run that tells outcomes later in an order of its own: Prepare() may
  // be called on any thread at any time and makes into `prepared` what costs to make (a line of
  // report); Tell() then does the rest, in order, given the same outcome and what Prepare() made.
  // By default nothing is prepared and Tell() is FileDone().
  virtual void Prepare(const FileOutcome& outcome, std::string& prepared) const {
    static_cast<void>(outcome);
    prepared.clear();
  }
  virtual void Tell(const FileOutcome& outcome, std::string_view prepared) {
    static_cast<void>(prepared);
    FileDone(outcome);
  }
};

// The outputs a run has written (or, in Clean, the twins it has met), each with its source, so
// that no output of the run replaces one it wrote for another source, and Clean removes no twin
// that is another source's too: where a folder takes names in any case for one (Windows, vfat, a
// case-folding ext4 folder), "A/x.txt" and "a/x.txt" under --into would otherwise have one file,
// the second written in the first's place. Safe from several threads at once.
class WrittenOutputs {
 public:
  // Notes the new output `output` (its identity, taken before it has its name, so that no other
  // worker can meet it at a name unnoted) as written for the source `source`, at `source_path`.
  void Note(const files::FileIdentity& output, const files::FileIdentity& source, const std::string& source_path);
  // Notes the twin `twin` as met for `source` unless the run met it for another source first, whose
  // path it then returns; else "".
  std::string Claim(const files::FileIdentity& twin, const files::FileIdentity& source,
                    const std::string& source_path);
  // Forgets an output that was not kept.
  void Forget(const files::FileIdentity& output);
  // The path of the source for which the run wrote the file `there`, when that is another file
  // than `source`; else "".
  std::string WrittenForOther(const files::FileIdentity& there, const files::FileIdentity& source) const;

 private:
  struct Written {
    std::uint64_t source_device, source_node;
    std::string source_path;
  };
  mutable std::mutex mutex_;
  std::unordered_map<files::ObjectKey, Written, files::ObjectKeyHash> written_;
};

struct ConversionEnvironment {
  std::function<void()> let_messages_through;  // called once before each file is converted
  ConversionObserver* observer = nullptr;
  bool dry_run = false;  // decide and report, but write nothing (and read only to compare twins)
  Action action = Action::Convert;
  Selection selection;  // the files a folder walk takes (Selection.h)
  // Outputs go under this folder instead of beside their sources ("": beside); see Twins.h.
  std::string into;
  files::FileIdentity into_identity{};  // of that folder when the run started; zero when missing
  // Files runs: true for the identity of a file named on the command line, which Clean never
  // removes.
  std::function<bool(const files::FileIdentity&)> is_named_source;
  // --delete: Update and Clean remove the extras of the mirrors (Twins.h).
  bool delete_extras = false;
  // Walks under --into: true for the identity of a walked folder, which the look for extras never
  // enters and no mirror folder may be (MirrorInTree).
  std::function<bool(const files::FileIdentity&)> is_walked_folder;
  // Where set (under --into, where outputs of different folders meet in one), no output replaces
  // one the run wrote for another source (OutputTaken).
  WrittenOutputs* written = nullptr;

  // True when the action writes twins (a conversion or an update), dry run or not.
  bool WouldWrite() const { return action == Action::Convert || action == Action::Update; }
  // True when the run writes twins (a conversion or an update that is no dry run).
  bool Writes() const { return !dry_run && WouldWrite(); }
  // True when a walk looks for extras: under --into, in Check, and in Update and Clean with --delete.
  bool LooksForExtras() const {
    return !into.empty() &&
           (action == Action::Check || (delete_extras && (action == Action::Update || action == Action::Clean)));
  }

  void Report(const FileOutcome& outcome) const {
    if (observer != nullptr) observer->FileDone(outcome);
  }
  void ReportLeftAlone(std::uint64_t files) const {
    if (observer != nullptr && files != 0) observer->LeftAlone(files);
  }
};

}  // namespace convert
