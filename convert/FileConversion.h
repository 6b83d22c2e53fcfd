// The conversion of one file inside an open folder, and the rules on names that decide which
// files a folder walk converts and in what order. Portable: all file work goes through the lower
// file API (fileio/access/FileAccess.h), so nothing here can be led out of an open folder.
//
// The source is read in pieces through one buffer per thread (StreamBuffer), negated piece by piece and appended
// to the output's temporary file, so memory does not grow with the file and no size is too large.
// Its identity (device, node, size, modification time) is taken from the open file first and
// checked again at the end: a source that changes meanwhile gives no output. A dry run opens the
// source and looks at the output's name and folder, and reads and writes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "convert/ConversionEnvironment.h"
#include "convert/Selection.h"
#include "fileio/access/FileAccess.h"

namespace convert {

// The name with a leading "!" removed, or added. A name is prefixed only when it is longer than
// the "!" alone.
bool IsPrefixed(const std::string& name);
std::string ToggledName(const std::string& name);

// One file of a folder to convert: its name, its output's name, and whether the folder's listing
// held an entry of the output's name (when it did not, no look at that name is needed first).
struct FileJob {
  std::string name;
  std::string output;
  bool output_listed = true;
  bool output_is_source = false;  // the output's name is another job's source in the same folder
  bool output_seen = false;       // the listing did show an entry there: the output likely replaces one
};

// Where the outputs of a folder's files go: beside them (an empty place), or in another open
// folder (under --into), whose path `path` (with its trailing separator) names them in outcomes.
// An absent place stands for an output folder that does not exist, in a run that makes none:
// every twin in it is missing. A place in the tree (`in_tree` set: the path of the mirror folder
// found to be a walked folder, this place's own or one above it) holds no folder: its jobs are
// skipped (MirrorInTree), for their outputs would go into a tree the run reads.
struct OutputPlace {
  fileio::OpenFolder folder;
  std::string path;
  bool absent = false;
  std::string in_tree;

  bool Beside() const { return !folder && !absent && in_tree.empty(); }
  // The same place, its folder not open: for another thread's handles, which open their own.
  OutputPlace Unopened() const { return {{}, path, absent, in_tree}; }
};

// What a walk does in one listed folder: the files to convert, in listing order, and the
// subfolders to walk next. The files fall into chains that must run one after the other in
// listing order, each on one thread: a chain holds the files whose output is another listed
// file's source (as "!!a.txt" -> "!a.txt" -> "a.txt" under Encode), so that the result is the
// same as in one run over the listing; every other file is a chain of its own. Compact, for
// folders of any size: the listing is kept whole (one buffer of names), a job is the index of its
// source there and a byte of flags, and the run order is stored only where chains longer than one
// make it differ from the listing order.
struct FolderPlan {
  fileio::FolderListing listing;
  std::vector<std::uint32_t> jobs;         // the listing's index of each job's source, in listing order
  std::vector<std::uint8_t> flags;         // each job's, of the k... bits below
  std::vector<std::uint32_t> order;        // the jobs in run order (chains whole, in the order of
                                           // their first file); empty when that is listing order
  std::vector<std::uint32_t> subfolders;   // the listing's indices, in listing order
  std::vector<std::uint32_t> temporaries;  // the layer's temporary files, perhaps a dead run's
  std::uint64_t left_alone = 0;            // files whose extension the walk does not take

  static constexpr std::uint8_t kOutputListed = 1;  // the listing holds an entry at the output's name
  static constexpr std::uint8_t kOutputIsSource = 2;  // that entry is another job's source
  static constexpr std::uint8_t kJoinsPrevious = 4;  // in run order, the job continues the chain before it

  std::size_t Jobs() const { return jobs.size(); }
  // The job at `position` of the run order.
  std::size_t JobAt(std::size_t position) const { return order.empty() ? position : order[position]; }
  // True when the job at `position` must run right after the one before it, on the same thread.
  bool Continues(std::size_t position) const { return (flags[JobAt(position)] & kJoinsPrevious) != 0; }
  // The job, with its names.
  FileJob Job(std::size_t job) const;
  std::string Subfolder(std::size_t index) const { return std::string(listing.Name(subfolders[index])); }
};

// The plan for a folder listed whole, in ModeEncode or ModeDecode, of the files and subfolders
// `selection` takes; `relative` is the folder's path relative to the walked folder, "/"-separated,
// with a trailing "/" ("" for the walked folder itself). The layer's temporary files are never
// sources.
FolderPlan PlanFolder(fileio::FolderListing listing, std::int32_t mode, const Selection& selection = {},
                      const std::string& relative = "");

// Removes the temporary files of the plan that a killed run left in `folder` (none in a dry run
// or a check, which write nothing).
void RemoveLeftovers(const fileio::OpenFolder& folder, const FolderPlan& plan,
                     const ConversionEnvironment& environment);

// The memory a conversion streams through: one for each thread that converts, made once and used
// for file after file. Page-aligned: the kernel's copies to and from a buffer that starts inside a
// page ran at a third of the speed (a 1 GiB toggle took 1.8 times as long). The size is small
// enough to stay in a core's cache between the read, the negation and the write, large enough
// that a large file costs few system calls. No memory gives a buffer whose Data() is null.
class StreamBuffer {
 public:
  static constexpr std::size_t kSize = std::size_t{128} << 10;

  StreamBuffer();
  ~StreamBuffer();
  StreamBuffer(const StreamBuffer&) = delete;
  StreamBuffer& operator=(const StreamBuffer&) = delete;

  fileio::Byte* Data() { return data_; }

 private:
  static constexpr std::align_val_t kAlignment{4096};
  fileio::Byte* data_;
};

// Converts `job` in `folder`, whose path `folder_path` (with its trailing separator, or "") is
// only used to name the files in the outcome. Lets messages through first, and reports the outcome.
FileOutcome ConvertInFolder(const fileio::OpenFolder& folder, const std::string& folder_path, const FileJob& job,
                            StreamBuffer& buffer, const ConversionEnvironment& environment);
// The same, with the output written to `place` (ignored when it is an empty place).
FileOutcome ConvertInFolder(const fileio::OpenFolder& folder, const std::string& folder_path, const OutputPlace& place,
                            const FileJob& job, StreamBuffer& buffer, const ConversionEnvironment& environment);

// Names the source and output of `job` in `outcome`.
inline void NameOutcome(const std::string& folder_path, const OutputPlace& place, const FileJob& job,
                        FileOutcome& outcome) {
  outcome.source = folder_path + job.name;
  outcome.output = (place.Beside() ? folder_path : place.path) + job.output;
}

// Fills `outcome` for a source that could not be opened: gone since the listing, or unreadable.
void SourceNotOpened(const std::error_code& error, FileOutcome& outcome);

// The frame of every job of a folder: lets messages through, names the outcome (the output in
// `place`), skips every job of a place in the tree, opens the source, skips an empty one (unless
// `empty_too`), hands the source to `work(source, outcome)`, and reports the outcome. A template,
// so that a file costs no allocation for `work`.
template <typename Work>
FileOutcome RunJob(const fileio::OpenFolder& folder, const std::string& folder_path, const OutputPlace& place,
                   const FileJob& job, const ConversionEnvironment& environment, bool empty_too, Work&& work) {
  if (environment.let_messages_through) environment.let_messages_through();
  FileOutcome outcome;
  try {
    NameOutcome(folder_path, place, job, outcome);
    if (!place.in_tree.empty()) {  // the source is not even opened
      outcome.reason = SkipReason::MirrorInTree;
      outcome.mirror = place.in_tree;
    } else {
      std::error_code error;
      fileio::SourceFile source = fileio::SourceFile::Open(folder, job.name, error);
      if (error) SourceNotOpened(error, outcome);
      else if (source.Identity().size == 0 && !empty_too) outcome.reason = SkipReason::Empty;
      else work(source, outcome);
    }
  } catch (const std::bad_alloc&) {
    // Like any other failure; the names are whole unless making them was what failed.
    outcome = FileOutcome{std::move(outcome.source), std::move(outcome.output)};
    outcome.reason = SkipReason::CannotRead;
    outcome.error = std::make_error_code(std::errc::not_enough_memory);
  }
  try {
    environment.Report(outcome);
  } catch (const std::bad_alloc&) {
    // No memory even to tell: the outcome is lost, the run goes on.
  }
  return outcome;
}

// The conversion of the open `source` into `job.output` in `output_folder`, as ConvertInFolder
// does it after opening the source (an empty source gives an empty output: only Update asks for
// one); fills `outcome` (whose names are set). Refused where the output's name holds the source
// itself.
void ConvertOpened(fileio::SourceFile& source, const fileio::OpenFolder& output_folder, const FileJob& job,
                   StreamBuffer& buffer, const ConversionEnvironment& environment, FileOutcome& outcome);

// Tells the environment's observer that the folder at `path` (with or without its trailing
// separator) could not be opened or listed, unless the error says it is gone or no folder (any
// more): such a folder is no longer part of the tree.
void ReportUnreadableFolder(const ConversionEnvironment& environment, const std::string& path,
                            const std::error_code& error);

// Walks the folder tree at `path` depth first (each folder listed whole, its files converted in
// listing order, then its subfolders in name order) and converts its files in `mode`. Never
// follows a link to a folder. A folder that cannot be opened or listed is reported (except the
// walked folder itself when it does not exist) and left out. On a cold cache the files of a
// folder are read ahead of their conversion (ReadAhead.h).
void WalkAndConvert(const std::string& path, std::int32_t mode, const ConversionEnvironment& environment);

}  // namespace convert
