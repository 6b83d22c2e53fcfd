// The conversion of one file inside an open folder, and the rules on names that decide which
// files a folder walk converts and in what order. Portable: all file work goes through the lower
// file API (fileio/FileAccess.h), so nothing here can be led out of an open folder.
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
#include "fileio/FileAccess.h"

namespace convert {

// The name with a leading "!" removed, or added. A name is prefixed only when it is longer than
// the "!" alone.
bool IsPrefixed(const std::string& name);
std::string ToggledName(const std::string& name);

// True when the name's extension, in any case, is bmp, tga, txt or dat.
bool IsAcceptedName(const std::string& name);

// One file of a folder to convert: its name, its output's name, and whether the folder's listing
// held an entry of the output's name (when it did not, no look at that name is needed first).
struct FileJob {
  std::string name;
  std::string output;
  bool output_listed = true;
  bool output_seen = false;  // the listing did show an entry there: the output likely replaces one
};

// What a walk does in one listed folder: the files to convert, in listing order, and the
// subfolders to walk next. The files fall into groups that may run at the same time; within a
// group they must run one after the other in listing order. A group holds the files whose output
// is another listed file's source (as "!!a.txt" -> "!a.txt" -> "a.txt" under Encode), so that the
// result is the same as in one run over the listing. Groups come in the order of their first file.
struct FolderPlan {
  std::vector<FileJob> jobs;
  std::vector<std::vector<std::size_t>> groups;  // indices into jobs
  std::vector<std::string> subfolders;
  std::vector<std::string> temporaries;  // the layer's temporary files, perhaps a dead run's
};

// The plan for a folder listed whole, in ModeEncode or ModeDecode. The layer's temporary files
// are never sources.
FolderPlan PlanFolder(const std::vector<fileio::FolderEntry>& entries, std::int32_t mode);

// Removes the temporary files of the plan that a killed run left in `folder` (none in a dry run).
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

// Tells the environment's observer that the folder at `path` (with or without its trailing
// separator) could not be opened or listed, unless the error says it is gone or no folder (any
// more): such a folder is no longer part of the tree.
void ReportUnreadableFolder(const ConversionEnvironment& environment, const std::string& path,
                            const std::error_code& error);

// Walks the folder tree at `path` depth first (each folder listed whole, its files converted in
// listing order, then its subfolders in name order) and converts its files in `mode`. Never
// follows a link to a folder. A folder that cannot be opened or listed is reported (except the
// walked folder itself when it does not exist) and left out.
void WalkAndConvert(const std::string& path, std::int32_t mode, const ConversionEnvironment& environment);

}  // namespace convert
