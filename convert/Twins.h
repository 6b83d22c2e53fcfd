// The runs that look at twins before, or instead of, writing them (check, update, clean), and
// outputs written into another folder (--into). A twin is the file a conversion writes for a
// chosen source; it is exact when it holds the source's negation, byte for byte.
//
// Contract: the decision is taken by content, never by times: sizes first, so most differing
// twins cost no read, then both files streamed through the thread's StreamBuffer. A twin is
// looked at itself, never through a link; the source's own file at its name (the source a link
// to it, or another name of it) is no twin, and every mode refuses it. An empty source has no
// twin: it is skipped when there is none, and an old one at its name is out of step. An exact
// twin open to more than its source (FileAccess.h: MoreOpenThanOutputOf) is out of step too.
// Check writes nothing. Update writes as a conversion does, except that an exact twin keeps its
// bytes: it is left untouched, or only narrowed to its source's access. Clean removes an exact
// twin only, and only the file compared, whatever is renamed to its name meanwhile
// (OpenFolder::RemoveFileIf); it never removes a link, a folder, a read-only file or a chosen
// source. Under --into the outputs of a walked folder go to a mirror of its tree under the --into
// folder, made as the walk goes (never in a run that writes nothing) and held open as the walk
// holds its own folders. A mirror folder that is a folder the run walks (`--into i -d i/x/x`
// makes i/x/x the mirror of i/x/x/x) takes no output: the files whose outputs would go there or
// below are skipped, and nothing in it is written, removed or compared. In the mirrors the files
// no chosen source would write any more (extras) are looked for as each folder is listed:
// --check reports them, --update and --clean remove them under --delete, as Clean removes a twin.
#pragma once

#include <string>

#include "convert/ConversionEnvironment.h"
#include "convert/FileConversion.h"
#include "convert/FolderPlan.h"
#include "convert/Job.h"
#include "convert/StreamBuffer.h"
#include "files/FileAccess.h"

namespace convert {

// Does the environment's action (Check, Update, Clean) with the open `source` of `job`, a file of
// `folder`, and its twin in `place`; fills `outcome` (whose names are set).
void ActOnTwin(const files::OpenFolder& folder, const OutputPlace& place, const FileJob& job,
               files::SourceFile& source, StreamBuffer& buffer, const ConversionEnvironment& environment,
               FileOutcome& outcome);

// The name of the mirror of the walked folder at `path` under --into: its last component, of its
// absolute path where the path ends in "." or "..".
std::string MirrorName(const std::string& path);

// Under --into, in a walk that LooksForExtras(): goes through the mirror `place` of a listed
// folder, whose files and subfolders `plan` takes (`relative` as PlanFolder's), for
// extras. An extra is a regular file of a name a twin would have in `direction`, whose source would be
// taken by the run's selection, that no source of the folder writes; Check reports it, Update and
// Clean remove it (never a link, a read-only file, or a file changed since it was looked at).
// A mirror subfolder with no source folder is gone through the same way, as one whose source has
// no files, and removed once that leaves it empty; one the selection leaves out, one that is a
// walked folder, and a mirror in the tree (PlaceOutputs) are never gone through.
void LookForExtras(const OutputPlace& place, const FolderPlan& plan, const std::string& relative,
                   Direction direction, const ConversionEnvironment& environment);

// Called under --into with each folder of a walk just opened, before it is listed. False when
// the folder is the --into folder itself, which is left out of the walk, or when its mirror
// cannot be made or opened (reported). Else `place` is its mirror: for a walked folder (`parent`
// null) MirrorName(folder_path) under the --into folder, for a subfolder `name` in its parent's
// mirror. A mirror that is (by identity) `folder` itself or a walked folder, and every place below
// one, is in the tree (OutputPlace::in_tree): one look at the mirror's identity a folder. Without
// --into: true, and `place` stays empty.
bool PlaceOutputs(const files::OpenFolder& folder, const std::string& folder_path, const OutputPlace* parent,
                  const std::string& name, OutputPlace& place, const ConversionEnvironment& environment);

}  // namespace convert
