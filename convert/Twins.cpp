#include "convert/Twins.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "convert/Conversion.h"
#include "files/PathText.h"

namespace convert {

using files::Byte;
using files::FileIdentity;
using files::OpenFolder;
using files::SourceFile;

namespace {

// What a look at a twin found.
enum class Look { Exact, Differs, Missing, Failed };

struct TwinLook {
  Look look = Look::Failed;
  bool source_read = false;  // the source is no longer at its start
  bool read_only = false;
  FileIdentity identity;  // the twin's, as compared
  SourceFile twin;        // the twin as compared, still open, when it was read
};

// Reads until `size` bytes are in or the file ends; returns how many came.
std::size_t ReadFull(SourceFile& file, Byte* data, std::size_t size, std::error_code& error) {
  std::size_t done = 0;
  // One read may bring fewer bytes than asked, so only an error or a read of 0 ends the loop
  // early. A short count without an error means the file ended.
  while (done < size) {
    std::size_t got = file.Read(data + done, size - done, error);
    if (error || got == 0) break;
    done += got;
  }
  return done;
}

// Streams `source` and `twin`, both of `size` bytes and at their start, piece by piece (one half
// of the buffer each). Differs fills the offset of the first difference into `outcome`.
Look CompareContents(SourceFile& source, SourceFile& twin, std::uint64_t size, StreamBuffer& stream_buffer,
                     FileOutcome& outcome) {
  constexpr std::size_t kHalf = StreamBuffer::kSize / 2;
  Byte* ours = stream_buffer.Data();
  if (ours == nullptr) {
    outcome.reason = SkipReason::CannotRead;
    outcome.error = std::make_error_code(std::errc::not_enough_memory);
    return Look::Failed;
  }
  Byte* theirs = ours + kHalf;
  std::error_code error;
  for (std::uint64_t done = 0; done < size;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kHalf, size - done));
    if (ReadFull(source, ours, wanted, error) != wanted || error) {
      outcome.reason = error ? SkipReason::CannotRead : SkipReason::SourceChanged;
      outcome.error = error;
      return Look::Failed;
    }
    outcome.compared += wanted;
    if (ReadFull(twin, theirs, wanted, error) != wanted || error) {
      outcome.reason = error ? SkipReason::TwinUnreadable : SkipReason::SourceChanged;
      outcome.error = error;
      return Look::Failed;
    }
    NegateBytes(ours, wanted);
    if (std::memcmp(ours, theirs, wanted) != 0) {
      const auto at = std::mismatch(ours, ours + wanted, theirs).first - ours;
      outcome.difference = TwinDifference::Bytes;
      outcome.first_difference = done + static_cast<std::uint64_t>(at);
      return Look::Differs;
    }
    done += wanted;
  }
  std::error_code source_error, twin_error;
  if (source.IdentityNow(source_error) != source.Identity() || twin.IdentityNow(twin_error) != twin.Identity() ||
      source_error || twin_error) {
    outcome.reason = SkipReason::SourceChanged;
    return Look::Failed;
  }
  return Look::Exact;
}

// Looks at the twin `name` in `folder` (nothing when `absent`) against `source`, open at its
// start. Differs and Failed say why in `outcome`; the source itself at the twin's name (by a link
// or another name) is no twin at all (Failed).
TwinLook LookAtTwin(SourceFile& source, bool absent, const OpenFolder& folder, const std::string& name,
                    StreamBuffer& buffer, FileOutcome& outcome) {
  TwinLook found;
  if (absent) {
    found.look = Look::Missing;
    return found;
  }
  std::error_code error;
  const files::EntryStatus status = folder.Status(name, error);
  if (error) {
    outcome.reason = SkipReason::TwinUnreadable;
    outcome.error = error;
    return found;
  }
  found.identity = status.identity;
  found.read_only = status.read_only;
  found.look = Look::Differs;
  if (!status.exists) {
    found.look = Look::Missing;
  } else if (status.link) {
    outcome.difference = TwinDifference::Link;
  } else if (status.type == files::EntryType::Folder) {
    found.look = Look::Failed;
    outcome.reason = SkipReason::OutputIsFolder;
  } else if (status.type != files::EntryType::File) {
    outcome.difference = TwinDifference::NotAFile;
  } else if (files::SameObject(status.identity, source.Identity())) {
    found.look = Look::Failed;
    outcome.reason = SkipReason::OutputIsSource;
  } else if (status.identity.size != source.Identity().size) {
    outcome.difference = TwinDifference::Sizes;
    outcome.bytes = static_cast<std::uint64_t>(source.Identity().size);
    outcome.twin_bytes = static_cast<std::uint64_t>(status.identity.size);
  } else {
    SourceFile twin = SourceFile::Open(folder, name, error);
    if (error) {
      found.look = Look::Failed;
      outcome.reason = SkipReason::TwinUnreadable;
      outcome.error = error;
    } else if (twin.Identity() != status.identity) {  // replaced since the look at its name
      found.look = Look::Failed;
      outcome.reason = SkipReason::SourceChanged;
    } else {
      found.source_read = true;
      found.look = CompareContents(source, twin, static_cast<std::uint64_t>(status.identity.size), buffer, outcome);
      found.twin = std::move(twin);
    }
  }
  return found;
}

// Update of an exact twin: it stays, narrowed where it is open to more than a new one would be
// (Access), unless it is read-only, which is left as it is. False where it must be written anew
// instead: this process may not narrow it.
bool StaysInPlace(TwinLook& found, const SourceFile& source, const ConversionEnvironment& environment,
                  FileOutcome& outcome) {
  outcome.twin = TwinState::UpToDate;
  if (!found.twin.MoreOpenThanOutputOf(source)) return true;
  if (found.read_only) {
    outcome.twin = TwinState::None;
    outcome.reason = SkipReason::OutputReadOnly;
    return true;
  }
  outcome.difference = TwinDifference::Access;
  std::error_code error;
  return environment.dry_run || found.twin.NarrowToOutputOf(source, error);
}

// Update: an exact twin stays; any other is written as a conversion writes it.
void UpdateTwin(const OpenFolder& folder, const OutputPlace& place, const FileJob& job, SourceFile& source,
                TwinLook& found, StreamBuffer& buffer, const ConversionEnvironment& environment,
                FileOutcome& outcome) {
  if (found.look == Look::Exact && StaysInPlace(found, source, environment, outcome)) return;
  // A twin that cannot be read is written anew, as a conversion would.
  if (found.look == Look::Failed && outcome.reason != SkipReason::TwinUnreadable) return;
  const std::uint64_t compared = outcome.compared;
  outcome = FileOutcome{outcome.source, outcome.output};
  found.twin = SourceFile();  // closed: Windows replaces no file that is open
  outcome.compared = compared;
  if (found.source_read) {  // the conversion reads the source again, from its start
    std::error_code error;
    SourceFile again = SourceFile::Open(folder, job.name, error);
    if (error) return SourceNotOpened(error, outcome);
    if (again.Identity() != source.Identity()) {
      outcome.reason = SkipReason::SourceChanged;
      return;
    }
    source = std::move(again);
  }
  FileJob looked_at = job;
  looked_at.output_listed = found.look != Look::Missing;
  ConvertOpened(source, folder, place, looked_at, buffer, environment, outcome);
}

// Clean: an exact twin goes, unless it must stay; any other is kept. Under --into, a twin that the
// run met as another source's (`source` is this one's) stays too, whatever it holds.
void CleanTwin(const FileJob& job, bool beside, const FileIdentity& source, const TwinLook& found,
               const OpenFolder& output_folder, const ConversionEnvironment& environment, FileOutcome& outcome) {
  using files::Removal;
  if (found.look == Look::Failed) return;
  if (found.look == Look::Missing) {
    outcome.twin = TwinState::Missing;
    return;
  }
  outcome.twin = TwinState::Kept;
  if (environment.written != nullptr && found.identity.node != 0) {
    outcome.written_for = environment.written->Claim(found.identity, source, outcome.source);
    if (!outcome.written_for.empty()) {
      outcome.difference = TwinDifference::OtherSource;
      return;
    }
  }
  if (found.look == Look::Differs) return;
  if (found.read_only) {
    outcome.difference = TwinDifference::ReadOnly;
  } else if ((beside && job.output_is_source) ||
             (environment.is_named_source && environment.is_named_source(found.identity))) {
    outcome.difference = TwinDifference::IsSource;
  } else if (environment.dry_run) {
    outcome.twin = TwinState::Removed;
  } else {
    std::error_code error;
    std::string moved_to;
    switch (output_folder.RemoveFileIf(job.output, found.identity, moved_to, error)) {
      case Removal::Removed: outcome.twin = TwinState::Removed; break;
      case Removal::Moved:  // the file found instead stays, beside the twin's name
        outcome.moved_to = outcome.output.substr(0, outcome.output.size() - job.output.size()) + moved_to;
        [[fallthrough]];
      case Removal::Kept: outcome.difference = TwinDifference::Changed; break;
      case Removal::Failed:
        outcome.twin = TwinState::None;
        outcome.reason = SkipReason::CannotWrite;
        outcome.error = error;
        break;
    }
  }
}

void Report(const ConversionEnvironment& environment, const std::string& folder_path, const std::error_code& error) {
  FileOutcome outcome{files::WithoutTrailingSeparators(folder_path), ""};
  outcome.reason = SkipReason::NoOutputFolder;
  outcome.error = error;
  environment.Report(outcome);
}

// The name of the source whose twin in `direction` is named `name`; "" when no source's is.
std::string SourceNameOf(const std::string& name, Direction direction) {
  if (direction == Direction::Encode) return std::string(1, '!') + name;
  if (IsPrefixed(name) && !IsPrefixed(name.substr(1))) return name.substr(1);
  return "";
}

// Reports the extra `name` of `mirror` (whose path is `mirror_path`) and, in Update and Clean,
// removes it. True when it is gone (in a dry run: would be).
bool DealWithExtra(const OpenFolder& mirror, const std::string& mirror_path, const std::string& name,
                   const ConversionEnvironment& environment) {
  FileOutcome outcome{"", mirror_path + name};
  outcome.twin = TwinState::Extra;
  std::error_code error;
  const files::EntryStatus status = mirror.Status(name, error);
  if (!error && !status.exists) return true;  // gone since the listing
  // The listing takes a link to a file for a file: no extra is a link.
  if (!error && (status.link || status.type != files::EntryType::File)) return false;
  if (environment.action != Action::Check) {
    if (error) {
      outcome.error = error;
    } else if (status.read_only) {
      outcome.difference = TwinDifference::ReadOnly;
    } else if (environment.dry_run) {
      outcome.removed = true;
    } else {
      std::string moved_to;
      switch (mirror.RemoveFileIf(name, status.identity, moved_to, error)) {
        case files::Removal::Removed: outcome.removed = true; break;
        case files::Removal::Failed: outcome.error = error; break;
        case files::Removal::Moved:  // the file found instead stays, beside the extra's name
          outcome.moved_to = mirror_path + moved_to;
          [[fallthrough]];
        case files::Removal::Kept: outcome.difference = TwinDifference::Changed; break;
      }
    }
  }
  environment.Report(outcome);
  return outcome.removed;
}

}  // namespace

void LookForExtras(const OutputPlace& place, const FolderPlan& plan, const std::string& relative,
                   Direction direction, const ConversionEnvironment& environment) {
  if (!place.folder) return;  // absent, or in the tree
  // Whether the listed folder's plan takes `name` as a source, or as a subfolder: found by
  // bisection in its listing, then in the plan's indices (both sorted).
  auto taken = [&plan](const std::string& name, const std::vector<std::uint32_t>& indices) {
    const std::size_t entry = plan.listing.Find(name);
    return entry != plan.listing.size() && std::binary_search(indices.begin(), indices.end(), entry);
  };

  // A mirror folder being gone through: the mirror itself (borrowed), or a subfolder with no
  // source folder (owned).
  struct Level {
    OpenFolder owned;
    const OpenFolder* borrowed;
    std::string path, relative, name;  // name: in its parent
    std::vector<std::string> subfolders;
    std::size_t next = 0;
    bool emptied = true;  // every entry so far is gone (in a dry run: would be)
    const OpenFolder& Folder() const { return borrowed != nullptr ? *borrowed : owned; }
  };
  std::vector<Level> levels;
  // Lists a mirror folder, deals with its extras and pushes it; false when it cannot be listed.
  auto enter = [&](Level level) {
    const bool top = level.borrowed != nullptr;
    std::error_code list_error;
    const std::vector<files::FolderEntry> entries = level.Folder().List(list_error);
    if (list_error) {
      ReportUnreadableFolder(environment, level.path, list_error);
      return false;
    }
    for (const auto& entry : entries) {
      bool stays = true;
      if (entry.type == files::EntryType::Folder) {
        if ((!top || !taken(entry.name, plan.subfolders)) &&
            !environment.selection.Excludes(level.relative + entry.name, true)) {
          level.subfolders.push_back(entry.name);
          stays = false;  // until it is found not emptied
        }
      } else if (entry.type == files::EntryType::File && !files::IsTemporaryName(entry.name)) {
        const std::string source = SourceNameOf(entry.name, direction);
        const bool extra = !source.empty() && environment.selection.TakesName(source) &&
                           !environment.selection.Excludes(level.relative + source, false) &&
                           (!top || !taken(source, plan.jobs));
        if (extra) stays = !DealWithExtra(level.Folder(), level.path, entry.name, environment);
      }
      if (stays) level.emptied = false;
    }
    levels.push_back(std::move(level));
    return true;
  };
  if (!enter(Level{{}, &place.folder, place.path, relative, "", {}})) return;
  const bool removes = environment.action != Action::Check;
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next < level.subfolders.size()) {
      const std::string name = level.subfolders[level.next++];
      Level sub{{}, nullptr, level.path + name + files::PreferredSeparator(), level.relative + name + "/", name, {}};
      std::error_code open_error;
      sub.owned = level.Folder().OpenSubfolder(name, open_error);
      const FileIdentity identity = open_error ? FileIdentity{} : sub.owned.Identity(open_error);
      if (open_error) ReportUnreadableFolder(environment, sub.path, open_error);  // unless gone, or a link
      const bool walked = !open_error && environment.is_walked_folder && environment.is_walked_folder(identity);
      if (open_error || walked || !enter(std::move(sub))) levels.back().emptied = false;
      continue;
    }
    Level done = std::move(level);
    levels.pop_back();
    if (levels.empty()) break;  // the mirror itself stays
    bool gone = false;
    if (done.emptied && removes) {
      std::error_code remove_error;
      gone = environment.dry_run || levels.back().Folder().RemoveEmptySubfolder(done.name, remove_error);
    }
    if (gone) {
      FileOutcome outcome{"", done.path};
      outcome.twin = TwinState::Extra;
      outcome.is_folder = outcome.removed = true;
      environment.Report(outcome);
    } else {
      levels.back().emptied = false;
    }
  }
}

void ActOnTwin(const OpenFolder& folder, const OutputPlace& place, const FileJob& job, SourceFile& source,
               StreamBuffer& buffer, const ConversionEnvironment& environment, FileOutcome& outcome) {
  const OpenFolder& output_folder = place.For(folder);
  TwinLook found = LookAtTwin(source, place.absent, output_folder, job.output, buffer, outcome);
  // An empty source has no twin (a conversion writes none): only one that is there is out of step.
  if (source.Identity().size == 0 && found.look == Look::Missing) {
    outcome.reason = SkipReason::Empty;
    return;
  }
  switch (environment.action) {
    case Action::Check:
      if (found.look == Look::Exact && found.twin.MoreOpenThanOutputOf(source)) {
        found.look = Look::Differs;
        outcome.difference = TwinDifference::Access;
      }
      if (found.look != Look::Failed)
        outcome.twin = found.look == Look::Exact     ? TwinState::Exact
                       : found.look == Look::Missing ? TwinState::Missing
                                                     : TwinState::Differs;
      break;
    case Action::Update:
      UpdateTwin(folder, place, job, source, found, buffer, environment, outcome);
      break;
    case Action::Clean:
      found.twin = SourceFile();  // closed before its removal
      CleanTwin(job, place.Beside(), source.Identity(), found, output_folder, environment, outcome);
      break;
    case Action::Convert: break;
  }
}

std::string MirrorName(const std::string& path) {
  std::string name = files::LastComponent(files::WithoutTrailingSeparators(path));
  if (name.empty() || name == "." || name == "..") {
    std::error_code error;  // the current folder gone: no name, which the caller refuses
    name = files::LastComponent(files::AbsolutePath(path, error));
  }
  return name;
}

bool PlaceOutputs(const OpenFolder& folder, const std::string& folder_path, const OutputPlace* parent,
                  const std::string& name, OutputPlace& place, const ConversionEnvironment& environment) {
  if (environment.into.empty()) return true;
  std::error_code error;
  const FileIdentity identity = folder.Identity(error);
  if (!error && files::SameObject(identity, environment.into_identity)) return false;
  const std::string mirror = parent != nullptr ? name : MirrorName(folder_path);
  place.path =
      (parent != nullptr ? parent->path : files::WithTrailingSeparator(environment.into)) +
      mirror + files::PreferredSeparator();
  if (parent != nullptr && !parent->in_tree.empty()) {  // all below a mirror in the tree is in it too
    place.in_tree = parent->in_tree;
    return true;
  }
  if (parent != nullptr && parent->absent) {
    place.absent = true;
    return true;
  }
  OpenFolder into;
  if (parent == nullptr) into = OpenFolder::Open(environment.into, error);
  if (!error) {
    const OpenFolder& base = parent != nullptr ? parent->folder : into;
    place.folder = environment.Writes() ? base.MakeSubfolder(mirror, folder, error) : base.OpenSubfolder(mirror, error);
  }
  // A run that writes nothing makes no folder: a missing one (or a link in its place, never
  // followed) holds no twin. A dry run of a run that writes meets what that run would: a folder
  // it may not make the mirror in, or a link in the mirror's place.
  if (error && !environment.Writes()) {
    const bool missing = error == std::errc::no_such_file_or_directory;
    const OpenFolder& base = parent != nullptr ? parent->folder : into;
    if (!environment.WouldWrite()) {
      if (missing || error == std::errc::not_a_directory) error.clear();
    } else if (missing) {
      if (base) base.Writable(error);
      else error.clear();  // the --into folder itself, which the run makes (checked before)
    }
    if (!error) {
      place.absent = true;
      return true;
    }
  }
  // A mirror folder that is the folder itself or another walked folder (`--into i -d i/x/x` makes
  // i/x/x the mirror of i/x/x/x) would take outputs into a tree the run reads: its place, and all
  // below it, takes none.
  const FileIdentity mirror_identity = error ? FileIdentity{} : place.folder.Identity(error);
  if (!error && (files::SameObject(mirror_identity, identity) ||
                 (environment.is_walked_folder && environment.is_walked_folder(mirror_identity)))) {
    place.folder = OpenFolder();
    place.in_tree = files::WithoutTrailingSeparators(place.path);
  }
  if (error) {
    Report(environment, place.path, error);
    return false;
  }
  return true;
}

}  // namespace convert
