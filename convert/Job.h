// One file's job in an open folder, and the one place that does a run's action with it.
//
// Contract: DoAction is the route of every file of both programs, a named file or a file of a
// walk. It lets messages through (the environment's hook), names the outcome, skips every job of a
// place in the tree (OutputPlace), opens the source (never through a link out of the folder:
// files/FileAccess.h), then hands it down to the action: a conversion (FileConversion.h)
// or a look at its twin (Twins.h); and reports the outcome. It lets no failure out: one that would (no memory) becomes the file's outcome.
#pragma once

#include <string>
#include <system_error>

#include "convert/ConversionEnvironment.h"
#include "convert/StreamBuffer.h"
#include "files/FileAccess.h"

namespace convert {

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
  files::OpenFolder folder;
  std::string path;
  bool absent = false;
  std::string in_tree;

  bool Beside() const { return !folder && !absent && in_tree.empty(); }
  // The same place, its folder not open: for another thread's handles, which open their own.
  OutputPlace Unopened() const { return {{}, path, absent, in_tree}; }
  // The folder the outputs of the files of `source_folder` go to.
  const files::OpenFolder& For(const files::OpenFolder& source_folder) const {
    return Beside() ? source_folder : folder;
  }
};

// Does the environment's action with `job` in `folder` (whose path `folder_path`, with its
// trailing separator or "", only names the files in the outcome), its output or twin in `place`;
// reports the outcome and returns it.
FileOutcome DoAction(const files::OpenFolder& folder, const std::string& folder_path, const OutputPlace& place,
                     const FileJob& job, StreamBuffer& buffer, const ConversionEnvironment& environment);

// Names the source and output of `job` in `outcome`.
void NameOutcome(const std::string& folder_path, const OutputPlace& place, const FileJob& job, FileOutcome& outcome);

// Fills `outcome` for a source that could not be opened: gone since the listing, or unreadable.
void SourceNotOpened(const std::error_code& error, FileOutcome& outcome);

}  // namespace convert
