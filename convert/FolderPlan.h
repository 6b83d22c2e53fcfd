// What a folder walk does in one listed folder (FolderPlan), made from the folder's listing whole,
// and what it does with the folder itself: the leftovers of a killed run removed, a folder that
// cannot be read reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "convert/ConversionEnvironment.h"
#include "convert/Job.h"
#include "convert/Names.h"
#include "convert/Selection.h"
#include "files/FileAccess.h"

namespace convert {

// What a walk does in one listed folder: the files to convert, in listing order, and the
// subfolders to walk next. The files fall into chains that must run one after the other in
// listing order, each on one thread: a chain holds the files whose output is another listed
// file's source (as "!!a.txt" -> "!a.txt" -> "a.txt" under Encode), so that the result is the
// same as in one run over the listing; every other file is a chain of its own. Compact, for
// folders of any size: the listing is kept whole (one buffer of names), a job is the index of its
// source there and a byte of flags, and the run order is stored only where chains longer than one
// make it differ from the listing order.
struct FolderPlan {
  files::FolderListing listing;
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

// The plan for a folder listed whole, in `direction`, of the files and subfolders
// `selection` takes; `relative` is the folder's path relative to the walked folder, "/"-separated,
// with a trailing "/" ("" for the walked folder itself). The layer's temporary files are never
// sources.
FolderPlan PlanFolder(files::FolderListing listing, Direction direction, const Selection& selection = {},
                      const std::string& relative = "");

// Removes the temporary files of the plan that a killed run left in `folder` (none in a dry run
// or a check, which write nothing).
void RemoveLeftovers(const files::OpenFolder& folder, const FolderPlan& plan,
                     const ConversionEnvironment& environment);

// Tells the environment's observer that the folder at `path` (with or without its trailing
// separator) could not be opened or listed, unless the error says it is gone or no folder (any
// more): such a folder is no longer part of the tree.
void ReportUnreadableFolder(const ConversionEnvironment& environment, const std::string& path,
                            const std::error_code& error);

}  // namespace convert
