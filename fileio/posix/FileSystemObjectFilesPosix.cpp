// Linux only: the primitives of the file-system object (FileSystemHost.h) that delete, copy and
// move trees, copy a file, and the same-file test.
//
// Trees are walked without recursion (TreeWalk.h) through open folder handles and the *at calls
// with O_NOFOLLOW, so a link is only ever read, copied or removed as itself: nothing outside a
// named tree is copied or removed, even when the tree changes during the walk, and no depth
// exhausts the stack (each tree operation first raises the soft descriptor limit, since a walk
// holds descriptors for every level). Every system call goes through SystemCalls().
//
// A copied file or folder is its owner's alone until it is complete; it then gets what the source
// has by the rule every new file from a source follows (GiveSourceAccess: owner and group where
// this process may give them, the ACL, the permission bits, never more) and its modification
// time; a copied link its owner and group (where they may be given) and its modification time. A
// move across file systems keeps the set-ID and sticky bits and the access time too, as mv does,
// and then removes from the source only what it copied, unchanged since, each item taken from its
// name before it is checked (RemoveAsideIf): anything new stays there, and the move fails. A move
// that fails while copying leaves nothing at the destination.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "fileio/FileSystemHost.h"
#include "fileio/TreeWalk.h"
#include "fileio/posix/HostHelpers.h"
#include "files/posix/SystemCalls.h"

namespace fileio::posix {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

int Checked(int result) {
  if (result < 0) ThrowErrno();
  return result;
}

int OpenAt(int folder, const Text& name, int flags, mode_t mode = 0) {
  return Checked(SystemCalls().openat(folder, name.c_str(), flags, mode));
}

// The status of the entry itself (a link is not followed); false when there is none.
bool StatusAt(int folder, const Text& name, struct stat& status) {
  if (SystemCalls().fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno == ENOENT) return false;
  ThrowErrno();
}

struct stat ExistingStatusAt(int folder, const Text& name) {
  struct stat status;
  if (!StatusAt(folder, name, status)) ThrowError(ENOENT);
  return status;
}

bool SameItem(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Read-only by the mode-bit rule; a link has no mode of its own.
bool ReadOnlyItem(const struct stat& status) { return !S_ISLNK(status.st_mode) && IsReadOnly(status); }

// A path as the folder that holds its last component, and that component.
struct Place {
  Text folder;
  Text name;
};

Place PlaceOf(const Text& path) {
  Text folder = files::FolderPart(path);
  Place place{folder.empty() ? Text(".") : folder, files::LastComponent(path)};
  if (place.name.empty() || place.name == "." || place.name == "..") ThrowError(EINVAL);
  return place;
}

// The target of the link `name` in `folder`.
Text ReadLinkAt(int folder, const Text& name) {
  for (std::size_t size = 256;; size *= 2) {
    Text target(size, '\0');
    ssize_t got = SystemCalls().readlinkat(folder, name.c_str(), target.data(), size);
    if (got < 0) ThrowErrno();
    if (static_cast<std::size_t>(got) < size) {
      target.resize(static_cast<std::size_t>(got));
      return target;
    }
  }
}

void CopyBytes(int from, int to) {
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  auto buffer = std::make_unique_for_overwrite<char[]>(kChunk);
  std::int64_t offset = 0;
  for (;;) {
    std::error_code error;
    std::size_t got = ReadAt(from, buffer.get(), kChunk, offset, error);
    if (error) ThrowError(error.value());
    if (got == 0) return;
    if ((error = WriteAllAt(to, buffer.get(), got, offset))) ThrowError(error.value());
    offset += static_cast<std::int64_t>(got);
  }
}

// Makes room for a new item at `name` in `folder`. An item already there stays, and the call
// fails, with overwrite false and when it is a folder, a read-only file or `source` itself;
// otherwise it is removed (a link as itself).
void ClearPlace(int folder, const Text& name, bool overwrite, const struct stat* source) {
  struct stat status;
  if (!StatusAt(folder, name, status)) return;
  if (!overwrite) ThrowError(EEXIST);
  if (S_ISDIR(status.st_mode)) ThrowError(EISDIR);
  if (source != nullptr && SameItem(status, *source)) ThrowError(EINVAL);
  if (ReadOnlyItem(status)) ThrowError(EACCES);
  Checked(SystemCalls().unlinkat(folder, name.c_str(), 0));
}

// What a copy is for: a copy keeps the source's permission bits and modification time; a move
// (across file systems) also its set-ID and sticky bits and its access time, and notes what it
// copied, so that only that is removed from the source.
struct CopyWay {
  bool overwrite = false;
  bool move = false;
};

// The times a copy keeps of an item of status `status`: the modification time; a move's the
// access time too.
struct Times {
  struct timespec both[2];
  Times(const struct stat& status, bool move) : both{move ? status.st_atim : timespec{0, UTIME_OMIT}, status.st_mtim} {}
};

// Gives the item just made at `made`, in the folder `into`, what the source open at `from` (of
// status `status`) has (see the top of this file).
void GiveWhatItWas(int from, const struct stat& status, int made, int into, bool move) {
  const mode_t mode = status.st_mode & (move ? 07777 : 0777);
  SourceAccess like{status.st_uid, status.st_gid, mode, S_ISDIR(status.st_mode)};
  if (auto error = GiveSourceAccess(from, like, made, WhatNewItemsInherit(into), /*owner_only=*/true)) {
    ThrowError(error.value());
  }
  Checked(SystemCalls().futimens(made, Times(status, move).both));
}

// The same for the link `name` just made in `folder`, which has no permissions of its own: its
// owner and group where this process may give them, and its times.
void GiveLinkWhatItWas(const struct stat& status, int folder, const Text& name, bool move) {
  (void)SystemCalls().fchownat(folder, name.c_str(), status.st_uid, status.st_gid, AT_SYMLINK_NOFOLLOW);
  Checked(SystemCalls().utimensat(folder, name.c_str(), Times(status, move).both, AT_SYMLINK_NOFOLLOW));
}

// Copies the open regular file `from` (of status `status`) to a new file `name` in `folder`. A
// failed copy removes the new file again.
void CopyFileTo(int from, const struct stat& status, int folder, const Text& name, const CopyWay& way) {
  ClearPlace(folder, name, way.overwrite, &status);
  files::Handle to(OpenAt(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
  try {
    CopyBytes(from, Descriptor(to));
    GiveWhatItWas(from, status, Descriptor(to), folder, way.move);
    if (auto error = to.Close()) ThrowError(error.value());
  } catch (...) {
    SystemCalls().unlinkat(folder, name.c_str(), 0);
    throw;
  }
}

// Opens the folder `name` in `folder` to copy into: an existing folder is merged into (overwrite
// true only, and not when it is read-only); anything else is cleared and a folder made, its
// owner's alone until it is filled. `made` tells which.
int FolderToCopyInto(int folder, const Text& name, bool overwrite, bool& made) {
  struct stat status;
  made = false;
  if (StatusAt(folder, name, status)) {
    if (!overwrite) ThrowError(EEXIST);
    if (S_ISDIR(status.st_mode)) {
      if (IsReadOnly(status)) ThrowError(EACCES);
      return OpenAt(folder, name, kFolderFlags | O_NOFOLLOW);
    }
    ClearPlace(folder, name, overwrite, nullptr);
  }
  Checked(SystemCalls().mkdirat(folder, name.c_str(), S_IRWXU));
  made = true;
  return OpenAt(folder, name, kFolderFlags | O_NOFOLLOW);
}

// True when the open folder `folder` is the item `item` or lies anywhere inside it.
bool IsWithin(int folder, const struct stat& item) {
  files::Handle current(OpenAt(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat status;
  Checked(SystemCalls().fstat(Descriptor(current), &status));
  for (;;) {
    if (SameItem(status, item)) return true;
    files::Handle parent(OpenAt(Descriptor(current), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat parent_status;
    Checked(SystemCalls().fstat(Descriptor(parent), &parent_status));
    if (SameItem(parent_status, status)) return false;  // the root
    current = std::move(parent);
    status = parent_status;
  }
}

// One folder of a tree walk (see TreeWalk.h): the entry `name` (of status `status`) of the
// folder `parent`, which stays open below it in the walk, read as a stream; its entries as
// listed, and the next one to visit. A copy also holds the folder it is copied into, which stays
// open in `copy_parent`, and whether it made it; a removal notes whether it kept anything.
struct Level {
  std::unique_ptr<FolderStream> stream;
  std::vector<ListedEntry> entries;
  std::size_t next = 0;
  int parent = AT_FDCWD;
  Text name;
  struct stat status {};
  files::Handle copy;
  int copy_parent = AT_FDCWD;
  bool made = false;
  bool kept = false;

  bool HasNext() const { return next < entries.size(); }
  int Folder() const { return stream->Handle(); }
  // Takes the next entry: its name, and its status now (a link as itself).
  Text TakeNext(struct stat& now) {
    Text taken = entries[next++].name;
    now = ExistingStatusAt(Folder(), taken);
    return taken;
  }
};

// Lists the folder `name` of `parent`, open at `handle` (which it takes over), as a level of a walk.
Level LevelOf(int handle, int parent, const Text& name, const struct stat& status) {
  Level level;
  level.stream = std::make_unique<FolderStream>(handle);
  level.entries = level.stream->ReadAll();
  level.parent = parent;
  level.name = name;
  level.status = status;
  return level;
}

// Opens and lists the folder `name` of `parent`, as a level of a walk.
Level OpenLevel(int parent, const Text& name, const struct stat& status, int no_follow) {
  return LevelOf(OpenAt(parent, name, kFolderFlags | no_follow), parent, name, status);
}

// What a move copied: each item of the source by its identity, with its size and times as they
// were when it was copied, and the item the copy made at the destination's top.
struct Copied {
  struct Version {
    off_t size;
    struct timespec modified, changed;
    bool other_names;  // a file with other names: its change time moves as they are removed
  };
  std::map<std::pair<dev_t, ino_t>, Version> items;
  std::optional<struct stat> top;

  void Note(const struct stat& status) {
    items[{status.st_dev, status.st_ino}] = {status.st_size, status.st_mtim, status.st_ctim,
                                             !S_ISDIR(status.st_mode) && status.st_nlink > 1};
  }
  // True when the item of status `now` is one that was copied, and is as it was then (a folder:
  // is the one that was copied). `moved_aside`: it has just been renamed, which moved its change
  // time, so that is not compared.
  bool Has(const struct stat& now, bool moved_aside = false) const {
    auto found = items.find({now.st_dev, now.st_ino});
    if (found == items.end()) return false;
    if (S_ISDIR(now.st_mode)) return true;
    auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    const Version& then = found->second;
    return then.size == now.st_size && same(then.modified, now.st_mtim) &&
           (then.other_names || moved_aside || same(then.changed, now.st_ctim));
  }
};

// Copies the entry `from_name` of `from_folder` (of status `status`; with `follow` a link there
// has been followed) to `to_name` in `to_folder`, but for a folder's contents: of a folder, the
// folder to copy into is made (or opened) and the level to walk returned. A move notes in
// `copied` what it copied.
std::optional<Level> CopyOne(int from_folder, const Text& from_name, const struct stat& status, bool follow,
                             int to_folder, const Text& to_name, const CopyWay& way, Copied* copied) {
  int no_follow = follow ? 0 : O_NOFOLLOW;
  if (S_ISDIR(status.st_mode)) {
    Level level = OpenLevel(from_folder, from_name, status, no_follow);
    level.copy = files::Handle(FolderToCopyInto(to_folder, to_name, way.overwrite, level.made));
    level.copy_parent = to_folder;
    if (copied) copied->Note(status);
    return level;
  }
  if (S_ISLNK(status.st_mode)) {
    Text target = ReadLinkAt(from_folder, from_name);
    ClearPlace(to_folder, to_name, way.overwrite, nullptr);
    Checked(SystemCalls().symlinkat(target.c_str(), to_folder, to_name.c_str()));
    GiveLinkWhatItWas(status, to_folder, to_name, way.move);
    if (copied) copied->Note(status);
  } else if (S_ISREG(status.st_mode)) {
    // O_NONBLOCK: should a FIFO have taken the file's place meanwhile, opening it must not wait.
    files::Handle from(OpenAt(from_folder, from_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | no_follow));
    struct stat opened;
    Checked(SystemCalls().fstat(Descriptor(from), &opened));
    if (!S_ISREG(opened.st_mode)) ThrowError(EINVAL);
    CopyFileTo(Descriptor(from), opened, to_folder, to_name, way);
    if (copied) copied->Note(opened);
  } else {
    ThrowError(ENOTSUP);  // FIFOs, sockets and devices are not copied
  }
  return std::nullopt;
}

// Copies the entry and, of a folder, everything in it, folders before their contents; each
// folder made gets what its source has once it is filled. Inside a folder links are copied as
// links.
void CopyEntry(int from_folder, const Text& from_name, const struct stat& status, bool follow, int to_folder,
               const Text& to_name, const CopyWay& way, Copied* copied) {
  std::optional<Level> top = CopyOne(from_folder, from_name, status, follow, to_folder, to_name, way, copied);
  if (copied) {
    struct stat made;
    if (StatusAt(to_folder, to_name, made)) copied->top = made;
  }
  if (!top) return;
  WalkDepthFirst(
      std::move(*top),
      [&way, copied](Level& level) {
        struct stat now;
        Text name = level.TakeNext(now);
        return CopyOne(level.Folder(), name, now, false, Descriptor(level.copy), name, way, copied);
      },
      [&way](Level& filled, std::vector<Level>&) {
        if (filled.made)
          GiveWhatItWas(filled.Folder(), filled.status, Descriptor(filled.copy), filled.copy_parent, way.move);
      });
}

// CopyEntry for the top of a copy: refused (EINVAL) when the destination is a folder inside the
// source, or the source itself, since such a copy would never end.
void CopyTree(int from_folder, const Text& from_name, const struct stat& status, bool follow, int to_folder,
              const Text& to_name, const CopyWay& way, Copied* copied = nullptr) {
  struct stat there;
  if (S_ISDIR(status.st_mode) &&
      (IsWithin(to_folder, status) || (StatusAt(to_folder, to_name, there) && SameItem(there, status)))) {
    ThrowError(EINVAL);
  }
  CopyEntry(from_folder, from_name, status, follow, to_folder, to_name, way, copied);
}

// The next entry of `level` and its status now (a link as itself); false when it has gone since
// the listing.
bool TakeNextIfThere(Level& level, Text& name, struct stat& now) {
  name = level.entries[level.next++].name;
  return StatusAt(level.Folder(), name, now);
}

// OpenLevel of a folder entry below the top of a deletion (never followed); nothing when it has
// gone since the listing.
std::optional<Level> OpenLevelIfThere(int parent, const Text& name, const struct stat& status) {
  int handle = SystemCalls().openat(parent, name.c_str(), kFolderFlags | O_NOFOLLOW, 0);
  if (handle < 0 && errno == ENOENT) return std::nullopt;
  return LevelOf(Checked(handle), parent, name, status);
}

// Unlinks `name` in `folder` (with AT_REMOVEDIR, an empty folder); an item already gone
// (ENOENT) counts as removed: another process removed it between the listing and now.
void Unlink(int folder, const Text& name, int flags) {
  if (SystemCalls().unlinkat(folder, name.c_str(), flags) != 0 && errno != ENOENT) ThrowErrno();
}

// Removes the entry `name` of `folder` if it is an item that `copied` holds as it was copied, taken
// from its name first (RemoveAsideIf), so that a file renamed to the name meanwhile stays. True
// when it is gone (or was gone already); false when something stays at the name, or beside it.
bool RemoveIfCopied(int folder, const Text& name, const Copied& copied) {
  Text moved_to;
  std::error_code error;
  const files::Removal removal = RemoveAsideIf(
      folder, name, [&copied](const struct stat& moved) { return copied.Has(moved, /*moved_aside=*/true); }, moved_to,
      error);
  if (removal == files::Removal::Failed) ThrowError(error.value());
  struct stat there;
  return removal == files::Removal::Removed || (removal == files::Removal::Kept && !StatusAt(folder, name, there));
}

// Removes the entry `name` of `folder` (of status `status`) with everything in it, links as
// themselves, each folder once it is empty. With force, read-only folders are made writable by
// their owner first. Whatever vanishes during the walk counts as removed. With `copied` (a move's
// source), only what was copied and is as it was goes (RemoveIfCopied); the rest stays, and so do
// the folders that hold it. Returns false when anything stayed; `removed` counts what went.
bool RemoveEntry(int folder, const Text& name, const struct stat& status, bool force, const Copied* copied = nullptr,
                 std::size_t* removed = nullptr) {
  bool kept = false;  // set when `remove` keeps the entry it is given
  auto remove = [&](int parent, const Text& entry, const struct stat& now) -> std::optional<Level> {
    if (copied && !copied->Has(now)) {
      kept = true;
      return std::nullopt;
    }
    if (!S_ISDIR(now.st_mode)) {
      if (!copied) {
        Unlink(parent, entry, 0);
      } else if (!RemoveIfCopied(parent, entry, *copied)) {
        kept = true;
        return std::nullopt;
      }
      if (removed) ++*removed;
      return std::nullopt;
    }
    std::optional<Level> level = OpenLevelIfThere(parent, entry, now);
    if (level && force && IsReadOnly(now))
      Checked(SystemCalls().fchmod(level->Folder(), (now.st_mode & 07777) | S_IWUSR));
    return level;
  };
  std::optional<Level> top = remove(folder, name, status);
  if (!top) return !kept;
  bool top_kept = false;
  WalkDepthFirst(
      std::move(*top),
      [&](Level& level) -> std::optional<Level> {
        Text entry;
        struct stat now;
        if (!TakeNextIfThere(level, entry, now)) return std::nullopt;
        kept = false;
        std::optional<Level> below = remove(level.Folder(), entry, now);
        if (kept) level.kept = true;
        return below;
      },
      [&](Level& emptied, std::vector<Level>& above) {
        if (!emptied.kept) {
          Unlink(emptied.parent, emptied.name, AT_REMOVEDIR);
          if (removed) ++*removed;
          return;
        }
        // It stays as it was: read-only again, if force opened it.
        if (force && IsReadOnly(emptied.status)) SystemCalls().fchmod(emptied.Folder(), emptied.status.st_mode & 07777);
        if (above.empty()) {
          top_kept = true;
        } else {
          above.back().kept = true;
        }
      });
  return !top_kept;
}

// Fails, before anything is removed, when the entry or anything in it is read-only (EACCES,
// unless `force`) or is the root of a file system, the root folder or a mount point (EBUSY): a
// deletion would empty that but could never remove it.
void CheckRemovable(int folder, const Text& name, const struct stat& status, bool force, dev_t device) {
  auto check = [force, device](int parent, const Text& entry, const struct stat& now) -> std::optional<Level> {
    if (!force && ReadOnlyItem(now)) ThrowError(EACCES);
    if (!S_ISDIR(now.st_mode)) return std::nullopt;
    if (now.st_dev != device) ThrowError(EBUSY);
    std::optional<Level> level = OpenLevelIfThere(parent, entry, now);
    if (!level) return level;
    struct stat up;
    if (SystemCalls().fstatat(level->Folder(), "..", &up, 0) != 0) ThrowErrno();
    if (SameItem(up, now) || up.st_dev != device) ThrowError(EBUSY);
    return level;
  };
  std::optional<Level> top = check(folder, name, status);
  if (!top) return;
  WalkDepthFirst(std::move(*top), [&check](Level& level) -> std::optional<Level> {
    Text entry;
    struct stat now;
    if (!TakeNextIfThere(level, entry, now)) return std::nullopt;
    return check(level.Folder(), entry, now);
  });
}

}  // namespace
}  // namespace fileio::posix

namespace fileio::host {

using namespace posix;

void DeleteFolder(const Text& path, bool force) {
  struct stat status = ExistingStatusAt(AT_FDCWD, path);
  if (S_ISLNK(status.st_mode)) {
    // A link to a folder goes itself; what it names stays.
    if (KindOf(path) != ItemKind::Folder) ThrowError(ENOTDIR);
    Checked(SystemCalls().unlink(path.c_str()));
    return;
  }
  if (!S_ISDIR(status.st_mode)) ThrowError(ENOTDIR);
  PlaceOf(path);  // refuses "", "." and ".."
  AllowDeepWalks();
  CheckRemovable(AT_FDCWD, path, status, force, status.st_dev);
  RemoveEntry(AT_FDCWD, path, status, force);
}

void CopyFile(const Text& source, const Text& target, bool overwrite) {
  files::Handle from(OpenAt(AT_FDCWD, source, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat status;
  Checked(SystemCalls().fstat(Descriptor(from), &status));
  if (!S_ISREG(status.st_mode)) ThrowError(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
  Place place = PlaceOf(target);
  files::Handle folder(OpenAt(AT_FDCWD, place.folder, kFolderFlags));
  CopyFileTo(Descriptor(from), status, Descriptor(folder), place.name, CopyWay{overwrite, /*move=*/false});
}

void CopyFolder(const Text& source, const Text& target, bool overwrite) {
  struct stat status;
  Checked(SystemCalls().stat(source.c_str(), &status));
  if (!S_ISDIR(status.st_mode)) ThrowError(ENOTDIR);
  Place place = PlaceOf(target);
  files::Handle folder(OpenAt(AT_FDCWD, place.folder, kFolderFlags));
  AllowDeepWalks();
  CopyTree(AT_FDCWD, source, status, true, Descriptor(folder), place.name, CopyWay{overwrite, /*move=*/false});
}

// Renames without ever replacing an item at `target`. Where the host cannot rename (another file
// system) the item is copied and then what was copied removed from the source (see the top of this
// file): where something new stays there, or a file changed meanwhile, the move fails (ENOTEMPTY,
// EAGAIN). A move fails whole where it can: a failed copy, or a source of which nothing could be
// removed, leaves nothing at `target`; once part of the source is gone the copy stays, so that
// every file is somewhere whole.
void MoveItem(const Text& source, const Text& target) {
  if (SystemCalls().renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return;
  int code = errno;
  if (code != EXDEV && code != EINVAL && code != ENOSYS) ThrowError(code);
  struct stat status = ExistingStatusAt(AT_FDCWD, source);
  if (code != EXDEV) {
    // A file system without the no-replace rename (EINVAL also refuses a folder moved into
    // itself). For a file, a new link serves: it fails when the target exists.
    if (S_ISDIR(status.st_mode)) ThrowError(code);
    Checked(SystemCalls().linkat(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), 0));
    if (SystemCalls().unlink(source.c_str()) != 0) {
      code = errno;
      SystemCalls().unlink(target.c_str());
      ThrowError(code);
    }
    return;
  }
  Place place = PlaceOf(target);
  files::Handle folder(OpenAt(AT_FDCWD, place.folder, kFolderFlags));
  const int into = Descriptor(folder);
  AllowDeepWalks();
  Copied copied;
  auto take_back_copy = [&] {
    struct stat there;
    if (!copied.top || !StatusAt(into, place.name, there) || !SameItem(there, *copied.top)) return;
    try {
      RemoveEntry(into, place.name, there, /*force=*/true);
    } catch (...) {  // what the move failed of is reported, not this
    }
  };
  try {
    CopyTree(AT_FDCWD, source, status, false, into, place.name, CopyWay{false, /*move=*/true}, &copied);
  } catch (...) {
    take_back_copy();
    throw;
  }
  // Each item is taken aside in its own folder: the top one too, in the folder that holds it.
  std::size_t removed = 0;
  bool all = false;
  try {
    const Place from = PlaceOf(source);
    files::Handle source_folder(OpenAt(AT_FDCWD, from.folder, kFolderFlags));
    all = RemoveEntry(Descriptor(source_folder), from.name, status, /*force=*/true, &copied, &removed);
  } catch (...) {
    if (removed == 0) take_back_copy();
    throw;
  }
  if (all) return;
  if (removed == 0) take_back_copy();
  ThrowError(S_ISDIR(status.st_mode) ? ENOTEMPTY : EAGAIN);
}

bool NamesSameFile(const Text& source, const Text& destination) {
  struct stat named, there;
  if (SystemCalls().stat(source.c_str(), &named) != 0) return false;
  if (SystemCalls().lstat(destination.c_str(), &there) != 0) return false;
  return SameItem(named, there);
}

}  // namespace fileio::host
