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

// Undoes a step on the way out unless it is kept: the cleanup of a failure, a returned one and
// std::bad_alloc alike. `undo` must end quietly, as anything that runs in a destructor.
template <typename Undo>
class UndoUnlessKept {
 public:
  explicit UndoUnlessKept(Undo undo) : undo_(std::move(undo)) {}
  ~UndoUnlessKept() {
    if (!kept_) undo_();
  }
  UndoUnlessKept(const UndoUnlessKept&) = delete;
  UndoUnlessKept& operator=(const UndoUnlessKept&) = delete;
  void Keep() { kept_ = true; }

 private:
  Undo undo_;
  bool kept_ = false;
};

// Opens the entry `name` of `folder`; on failure sets `error` (cleared on success) and returns
// no handle.
files::Handle OpenAt(int folder, const Text& name, int flags, std::error_code& error, mode_t mode = 0) {
  const int handle = SystemCalls().openat(folder, name.c_str(), flags, mode);
  error = CallError(handle);
  return files::Handle(handle < 0 ? files::Handle::kNone : handle);
}

// The status of the open item; returns the failure.
std::error_code StatusOfOpen(const files::Handle& item, struct stat& status) {
  return CallError(SystemCalls().fstat(Descriptor(item), &status));
}

// The status of the entry itself (a link is not followed); false when there is none, and on
// failure, which sets `error` (cleared otherwise).
bool StatusAt(int folder, const Text& name, struct stat& status, std::error_code& error) {
  error.clear();
  if (SystemCalls().fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno != ENOENT) error = ErrnoCode();
  return false;
}

// StatusAt of an entry that must be there: none is ENOENT. Returns the failure.
std::error_code ExistingStatusAt(int folder, const Text& name, struct stat& status) {
  return CallError(SystemCalls().fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW));
}

bool SameItem(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Read-only by the mode-bit rule; a link has no mode of its own.
bool ReadOnlyItem(const struct stat& status) { return !S_ISLNK(status.st_mode) && IsReadOnly(status); }

// A path as the folder that holds its last component, and that component.
struct Place {
  Text folder;
  Text name;
};

// Fails (EINVAL) for a path without a last component to name: "", "." or "..".
std::error_code PlaceOf(const Text& path, Place& place) {
  Text folder = files::FolderPart(path);
  place = {folder.empty() ? Text(".") : folder, files::LastComponent(path)};
  if (place.name.empty() || place.name == "." || place.name == "..") return ErrorCodeOf(EINVAL);
  return {};
}

// The target of the link `name` in `folder`; on failure sets `error` (cleared on success) and
// returns "".
Text ReadLinkAt(int folder, const Text& name, std::error_code& error) {
  error.clear();
  for (std::size_t size = 256;; size *= 2) {
    Text target(size, '\0');
    ssize_t got = SystemCalls().readlinkat(folder, name.c_str(), target.data(), size);
    if (got < 0) {
      error = ErrnoCode();
      return "";
    }
    if (static_cast<std::size_t>(got) < size) {
      target.resize(static_cast<std::size_t>(got));
      return target;
    }
  }
}

// Copies every byte of the open file `from` to the open file `to`; returns the failure.
std::error_code CopyBytes(int from, int to) {
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  auto buffer = std::make_unique_for_overwrite<char[]>(kChunk);
  std::int64_t offset = 0;
  for (;;) {
    std::error_code error;
    std::size_t got = ReadAt(from, buffer.get(), kChunk, offset, error);
    if (error) return error;
    if (got == 0) return {};
    if ((error = WriteAllAt(to, buffer.get(), got, offset))) return error;
    offset += static_cast<std::int64_t>(got);
  }
}

// Makes room for a new item at `name` in `folder`. An item already there stays, and the call
// fails, with overwrite false and when it is a folder, a read-only file or `source` itself;
// otherwise it is removed (a link as itself). Returns the failure.
std::error_code ClearPlace(int folder, const Text& name, bool overwrite, const struct stat* source) {
  struct stat status;
  std::error_code error;
  if (!StatusAt(folder, name, status, error)) return error;
  if (!overwrite) return ErrorCodeOf(EEXIST);
  if (S_ISDIR(status.st_mode)) return ErrorCodeOf(EISDIR);
  if (source != nullptr && SameItem(status, *source)) return ErrorCodeOf(EINVAL);
  if (ReadOnlyItem(status)) return ErrorCodeOf(EACCES);
  return CallError(SystemCalls().unlinkat(folder, name.c_str(), 0));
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
// status `status`) has (see the top of this file). Returns the failure.
std::error_code GiveWhatItWas(int from, const struct stat& status, int made, int into, bool move) {
  const mode_t mode = status.st_mode & (move ? 07777 : 0777);
  SourceAccess like{status.st_uid, status.st_gid, mode, S_ISDIR(status.st_mode)};
  if (auto error = GiveSourceAccess(from, like, made, WhatNewItemsInherit(into), /*owner_only=*/true)) return error;
  return CallError(SystemCalls().futimens(made, Times(status, move).both));
}

// The same for the link `name` just made in `folder`, which has no permissions of its own: its
// owner and group where this process may give them, and its times. Returns the failure.
std::error_code GiveLinkWhatItWas(const struct stat& status, int folder, const Text& name, bool move) {
  (void)SystemCalls().fchownat(folder, name.c_str(), status.st_uid, status.st_gid, AT_SYMLINK_NOFOLLOW);
  return CallError(SystemCalls().utimensat(folder, name.c_str(), Times(status, move).both, AT_SYMLINK_NOFOLLOW));
}

// Copies the open regular file `from` (of status `status`) to a new file `name` in `folder`. A
// failed copy removes the new file again. Returns the failure.
std::error_code CopyFileTo(int from, const struct stat& status, int folder, const Text& name, const CopyWay& way) {
  std::error_code error = ClearPlace(folder, name, way.overwrite, &status);
  if (error) return error;
  files::Handle to =
      OpenAt(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, error, S_IRUSR | S_IWUSR);
  if (error) return error;
  UndoUnlessKept remove_copy([folder, &name] { SystemCalls().unlinkat(folder, name.c_str(), 0); });
  if ((error = CopyBytes(from, Descriptor(to)))) return error;
  if ((error = GiveWhatItWas(from, status, Descriptor(to), folder, way.move))) return error;
  if ((error = to.Close())) return error;
  remove_copy.Keep();
  return {};
}

// Opens the folder `name` in `folder` to copy into: an existing folder is merged into (overwrite
// true only, and not when it is read-only); anything else is cleared and a folder made, its
// owner's alone until it is filled. `made` tells which. On failure sets `error` (cleared on
// success) and returns no handle.
files::Handle FolderToCopyInto(int folder, const Text& name, bool overwrite, bool& made, std::error_code& error) {
  struct stat status;
  made = false;
  const bool there = StatusAt(folder, name, status, error);
  if (there && !overwrite) {
    error = ErrorCodeOf(EEXIST);
  } else if (there && S_ISDIR(status.st_mode)) {
    if (!IsReadOnly(status)) return OpenAt(folder, name, kFolderFlags | O_NOFOLLOW, error);
    error = ErrorCodeOf(EACCES);
  } else if (there) {
    error = ClearPlace(folder, name, overwrite, nullptr);
  }
  if (error || (error = CallError(SystemCalls().mkdirat(folder, name.c_str(), S_IRWXU)))) return files::Handle();
  made = true;
  return OpenAt(folder, name, kFolderFlags | O_NOFOLLOW, error);
}

// True when the open folder `folder` is the item `item` or lies anywhere inside it. On failure
// sets `error` (cleared otherwise) and returns false.
bool IsWithin(int folder, const struct stat& item, std::error_code& error) {
  files::Handle current = OpenAt(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, error);
  struct stat status;
  if (error || (error = StatusOfOpen(current, status))) return false;
  for (;;) {
    if (SameItem(status, item)) return true;
    files::Handle parent = OpenAt(Descriptor(current), "..", O_PATH | O_DIRECTORY | O_CLOEXEC, error);
    struct stat parent_status;
    if (error || (error = StatusOfOpen(parent, parent_status))) return false;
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
  // Takes the next entry: its name, and its status now (a link as itself); on failure sets
  // `error`.
  Text TakeNext(struct stat& now, std::error_code& error) {
    Text taken = entries[next++].name;
    error = ExistingStatusAt(Folder(), taken, now);
    return taken;
  }
};

// No level, with `error` set to the error number `code`: a walk's step that fails.
std::optional<Level> Failed(int code, std::error_code& error) {
  error = ErrorCodeOf(code);
  return std::nullopt;
}

// Lists the folder `name` of `parent`, open at `handle` (which it takes over), as a level of a
// walk. On failure sets `error` and returns nothing.
std::optional<Level> LevelOf(files::Handle handle, int parent, const Text& name, const struct stat& status,
                             std::error_code& error) {
  Level level;
  level.stream = std::make_unique<FolderStream>(static_cast<int>(handle.Release()), error);
  if (error) return std::nullopt;
  level.entries = level.stream->ReadAll(error);
  if (error) return std::nullopt;
  level.parent = parent;
  level.name = name;
  level.status = status;
  return level;
}

// Opens and lists the folder `name` of `parent`, as a level of a walk. On failure sets `error`
// and returns nothing.
std::optional<Level> OpenLevel(int parent, const Text& name, const struct stat& status, int no_follow,
                               std::error_code& error) {
  files::Handle handle = OpenAt(parent, name, kFolderFlags | no_follow, error);
  if (error) return std::nullopt;
  return LevelOf(std::move(handle), parent, name, status, error);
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
// `copied` what it copied. On failure sets `error` and returns nothing.
std::optional<Level> CopyOne(int from_folder, const Text& from_name, const struct stat& status, bool follow,
                             int to_folder, const Text& to_name, const CopyWay& way, Copied* copied,
                             std::error_code& error) {
  int no_follow = follow ? 0 : O_NOFOLLOW;
  if (S_ISDIR(status.st_mode)) {
    std::optional<Level> level = OpenLevel(from_folder, from_name, status, no_follow, error);
    if (!level) return std::nullopt;
    level->copy = FolderToCopyInto(to_folder, to_name, way.overwrite, level->made, error);
    if (error) return std::nullopt;
    level->copy_parent = to_folder;
    if (copied) copied->Note(status);
    return level;
  }
  if (S_ISLNK(status.st_mode)) {
    Text target = ReadLinkAt(from_folder, from_name, error);
    if (error || (error = ClearPlace(to_folder, to_name, way.overwrite, nullptr)) ||
        (error = CallError(SystemCalls().symlinkat(target.c_str(), to_folder, to_name.c_str()))) ||
        (error = GiveLinkWhatItWas(status, to_folder, to_name, way.move))) {
      return std::nullopt;
    }
    if (copied) copied->Note(status);
  } else if (S_ISREG(status.st_mode)) {
    // O_NONBLOCK: should a FIFO have taken the file's place meanwhile, opening it must not wait.
    files::Handle from = OpenAt(from_folder, from_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | no_follow, error);
    struct stat opened;
    if (error || (error = StatusOfOpen(from, opened))) return std::nullopt;
    if (!S_ISREG(opened.st_mode)) return Failed(EINVAL, error);
    if ((error = CopyFileTo(Descriptor(from), opened, to_folder, to_name, way))) return std::nullopt;
    if (copied) copied->Note(opened);
  } else {
    return Failed(ENOTSUP, error);  // FIFOs, sockets and devices are not copied
  }
  return std::nullopt;
}

// Copies the entry and, of a folder, everything in it, folders before their contents; each
// folder made gets what its source has once it is filled. Inside a folder links are copied as
// links. Returns the failure.
std::error_code CopyEntry(int from_folder, const Text& from_name, const struct stat& status, bool follow, int to_folder,
                          const Text& to_name, const CopyWay& way, Copied* copied) {
  std::error_code error;
  std::optional<Level> top = CopyOne(from_folder, from_name, status, follow, to_folder, to_name, way, copied, error);
  if (error) return error;
  if (copied) {
    struct stat made;
    if (StatusAt(to_folder, to_name, made, error)) copied->top = made;
    if (error) return error;
  }
  if (!top) return {};
  return WalkDepthFirst(
      std::move(*top),
      [&way, copied](Level& level, std::error_code& error) -> std::optional<Level> {
        struct stat now;
        Text name = level.TakeNext(now, error);
        if (error) return std::nullopt;
        return CopyOne(level.Folder(), name, now, false, Descriptor(level.copy), name, way, copied, error);
      },
      [&way](Level& filled, std::vector<Level>&, std::error_code& error) {
        if (filled.made)
          error = GiveWhatItWas(filled.Folder(), filled.status, Descriptor(filled.copy), filled.copy_parent, way.move);
      });
}

// CopyEntry for the top of a copy: refused (EINVAL) when the destination is a folder inside the
// source, or the source itself, since such a copy would never end. Returns the failure.
std::error_code CopyTree(int from_folder, const Text& from_name, const struct stat& status, bool follow, int to_folder,
                         const Text& to_name, const CopyWay& way, Copied* copied = nullptr) {
  if (S_ISDIR(status.st_mode)) {
    std::error_code error;
    bool inside = IsWithin(to_folder, status, error);
    struct stat there;
    if (!error && !inside && StatusAt(to_folder, to_name, there, error)) inside = SameItem(there, status);
    if (error) return error;
    if (inside) return ErrorCodeOf(EINVAL);
  }
  return CopyEntry(from_folder, from_name, status, follow, to_folder, to_name, way, copied);
}

// The next entry of `level` and its status now (a link as itself); false when it has gone since
// the listing, and on failure, which sets `error`.
bool TakeNextIfThere(Level& level, Text& name, struct stat& now, std::error_code& error) {
  name = level.entries[level.next++].name;
  return StatusAt(level.Folder(), name, now, error);
}

// OpenLevel of a folder entry below the top of a deletion (never followed); nothing when it has
// gone since the listing, and on failure, which sets `error`.
std::optional<Level> OpenLevelIfThere(int parent, const Text& name, const struct stat& status, std::error_code& error) {
  files::Handle handle = OpenAt(parent, name, kFolderFlags | O_NOFOLLOW, error);
  if (error) {
    if (error.value() == ENOENT) error.clear();
    return std::nullopt;
  }
  return LevelOf(std::move(handle), parent, name, status, error);
}

// Unlinks `name` in `folder` (with AT_REMOVEDIR, an empty folder); an item already gone
// (ENOENT) counts as removed: another process removed it between the listing and now. Returns
// the failure.
std::error_code Unlink(int folder, const Text& name, int flags) {
  if (SystemCalls().unlinkat(folder, name.c_str(), flags) != 0 && errno != ENOENT) return ErrnoCode();
  return {};
}

// Removes the entry `name` of `folder` if it is an item that `copied` holds as it was copied, taken
// from its name first (RemoveAsideIf), so that a file renamed to the name meanwhile stays. True
// when it is gone (or was gone already); false when something stays at the name, or beside it,
// and on failure, which sets `error`.
bool RemoveIfCopied(int folder, const Text& name, const Copied& copied, std::error_code& error) {
  Text moved_to;
  const files::Removal removal = RemoveAsideIf(
      folder, name, [&copied](const struct stat& moved) { return copied.Has(moved, /*moved_aside=*/true); }, moved_to,
      error);
  if (removal == files::Removal::Failed) return false;
  struct stat there;
  return removal == files::Removal::Removed ||
         (removal == files::Removal::Kept && !StatusAt(folder, name, there, error) && !error);
}

// Removes the entry `name` of `folder` (of status `status`) with everything in it, links as
// themselves, each folder once it is empty. With force, read-only folders are made writable by
// their owner first. Whatever vanishes during the walk counts as removed. With `copied` (a move's
// source), only what was copied and is as it was goes (RemoveIfCopied); the rest stays, and so do
// the folders that hold it. Returns false when anything stayed, and on failure, which ends the
// removal and sets `error` (cleared otherwise); `removed` counts what went.
bool RemoveEntry(int folder, const Text& name, const struct stat& status, bool force, std::error_code& error,
                 const Copied* copied = nullptr, std::size_t* removed = nullptr) {
  bool kept = false;  // set when `remove` keeps the entry it is given
  auto remove = [&](int parent, const Text& entry, const struct stat& now,
                    std::error_code& error) -> std::optional<Level> {
    if (copied && !copied->Has(now)) {
      kept = true;
      return std::nullopt;
    }
    if (!S_ISDIR(now.st_mode)) {
      if (!copied) {
        if ((error = Unlink(parent, entry, 0))) return std::nullopt;
      } else if (!RemoveIfCopied(parent, entry, *copied, error)) {
        if (!error) kept = true;
        return std::nullopt;
      }
      if (removed) ++*removed;
      return std::nullopt;
    }
    std::optional<Level> level = OpenLevelIfThere(parent, entry, now, error);
    if (level && force && IsReadOnly(now) &&
        (error = CallError(SystemCalls().fchmod(level->Folder(), (now.st_mode & 07777) | S_IWUSR)))) {
      return std::nullopt;
    }
    return level;
  };
  error.clear();
  std::optional<Level> top = remove(folder, name, status, error);
  if (error) return false;
  if (!top) return !kept;
  bool top_kept = false;
  error = WalkDepthFirst(
      std::move(*top),
      [&](Level& level, std::error_code& error) -> std::optional<Level> {
        Text entry;
        struct stat now;
        if (!TakeNextIfThere(level, entry, now, error)) return std::nullopt;
        kept = false;
        std::optional<Level> below = remove(level.Folder(), entry, now, error);
        if (kept) level.kept = true;
        return below;
      },
      [&](Level& emptied, std::vector<Level>& above, std::error_code& error) {
        if (!emptied.kept) {
          if ((error = Unlink(emptied.parent, emptied.name, AT_REMOVEDIR))) return;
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
  return !error && !top_kept;
}

// Fails, before anything is removed, when the entry or anything in it is read-only (EACCES,
// unless `force`) or is the root of a file system, the root folder or a mount point (EBUSY): a
// deletion would empty that but could never remove it. Returns the failure.
std::error_code CheckRemovable(int folder, const Text& name, const struct stat& status, bool force, dev_t device) {
  auto check = [force, device](int parent, const Text& entry, const struct stat& now,
                               std::error_code& error) -> std::optional<Level> {
    if (!force && ReadOnlyItem(now)) return Failed(EACCES, error);
    if (!S_ISDIR(now.st_mode)) return std::nullopt;
    if (now.st_dev != device) return Failed(EBUSY, error);
    std::optional<Level> level = OpenLevelIfThere(parent, entry, now, error);
    if (!level) return level;
    struct stat up;
    if ((error = CallError(SystemCalls().fstatat(level->Folder(), "..", &up, 0)))) return std::nullopt;
    if (SameItem(up, now) || up.st_dev != device) return Failed(EBUSY, error);
    return level;
  };
  std::error_code error;
  std::optional<Level> top = check(folder, name, status, error);
  if (!top) return error;
  return WalkDepthFirst(std::move(*top), [&check](Level& level, std::error_code& error) -> std::optional<Level> {
    Text entry;
    struct stat now;
    if (!TakeNextIfThere(level, entry, now, error)) return std::nullopt;
    return check(level.Folder(), entry, now, error);
  });
}

}  // namespace
}  // namespace fileio::posix

namespace fileio::host {

using namespace posix;

std::error_code DeleteFolder(const Text& path, bool force) {
  struct stat status;
  if (std::error_code error = ExistingStatusAt(AT_FDCWD, path, status)) return error;
  if (S_ISLNK(status.st_mode)) {
    // A link to a folder goes itself; what it names stays.
    if (KindOf(path) != ItemKind::Folder) return ErrorCodeOf(ENOTDIR);
    return CallError(SystemCalls().unlink(path.c_str()));
  }
  if (!S_ISDIR(status.st_mode)) return ErrorCodeOf(ENOTDIR);
  Place place;
  if (std::error_code error = PlaceOf(path, place)) return error;  // refuses "", "." and ".."
  AllowDeepWalks();
  if (std::error_code error = CheckRemovable(AT_FDCWD, path, status, force, status.st_dev)) return error;
  std::error_code error;
  RemoveEntry(AT_FDCWD, path, status, force, error);
  return error;
}

std::error_code CopyFile(const Text& source, const Text& target, bool overwrite) {
  std::error_code error;
  files::Handle from = OpenAt(AT_FDCWD, source, O_RDONLY | O_NONBLOCK | O_CLOEXEC, error);
  struct stat status;
  if (error || (error = StatusOfOpen(from, status))) return error;
  if (!S_ISREG(status.st_mode)) return ErrorCodeOf(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
  Place place;
  if ((error = PlaceOf(target, place))) return error;
  files::Handle folder = OpenAt(AT_FDCWD, place.folder, kFolderFlags, error);
  if (error) return error;
  return CopyFileTo(Descriptor(from), status, Descriptor(folder), place.name, CopyWay{overwrite, /*move=*/false});
}

std::error_code CopyFolder(const Text& source, const Text& target, bool overwrite) {
  struct stat status;
  if (std::error_code error = CallError(SystemCalls().stat(source.c_str(), &status))) return error;
  if (!S_ISDIR(status.st_mode)) return ErrorCodeOf(ENOTDIR);
  Place place;
  std::error_code error = PlaceOf(target, place);
  if (error) return error;
  files::Handle folder = OpenAt(AT_FDCWD, place.folder, kFolderFlags, error);
  if (error) return error;
  AllowDeepWalks();
  return CopyTree(AT_FDCWD, source, status, true, Descriptor(folder), place.name, CopyWay{overwrite, /*move=*/false});
}

// Renames without ever replacing an item at `target`. Where the host cannot rename (another file
// system) the item is copied and then what was copied removed from the source (see the top of this
// file): where something new stays there, or a file changed meanwhile, the move fails (ENOTEMPTY,
// EAGAIN). A move fails whole where it can: a failed copy, or a source of which nothing could be
// removed, leaves nothing at `target`; once part of the source is gone the copy stays, so that
// every file is somewhere whole.
std::error_code MoveItem(const Text& source, const Text& target) {
  if (SystemCalls().renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int code = errno;
  if (code != EXDEV && code != EINVAL && code != ENOSYS) return ErrorCodeOf(code);
  struct stat status;
  std::error_code error = ExistingStatusAt(AT_FDCWD, source, status);
  if (error) return error;
  if (code != EXDEV) {
    // A file system without the no-replace rename (EINVAL also refuses a folder moved into
    // itself). For a file, a new link serves: it fails when the target exists.
    if (S_ISDIR(status.st_mode)) return ErrorCodeOf(code);
    if ((error = CallError(SystemCalls().linkat(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), 0)))) return error;
    if ((error = CallError(SystemCalls().unlink(source.c_str())))) SystemCalls().unlink(target.c_str());
    return error;
  }
  Place place;
  if ((error = PlaceOf(target, place))) return error;
  files::Handle folder = OpenAt(AT_FDCWD, place.folder, kFolderFlags, error);
  if (error) return error;
  const int into = Descriptor(folder);
  AllowDeepWalks();
  Copied copied;
  std::size_t removed = 0;
  // Until some of the source is gone, a failure takes back what the copy made.
  UndoUnlessKept take_back_copy([&] {
    struct stat there;
    std::error_code ignored;  // what the move failed of is reported, not this
    if (removed > 0 || !copied.top || !StatusAt(into, place.name, there, ignored) || !SameItem(there, *copied.top)) {
      return;
    }
    try {
      RemoveEntry(into, place.name, there, /*force=*/true, ignored);
    } catch (const std::bad_alloc&) {
    }
  });
  if ((error = CopyTree(AT_FDCWD, source, status, false, into, place.name, CopyWay{false, /*move=*/true}, &copied))) {
    return error;
  }
  // Each item is taken aside in its own folder: the top one too, in the folder that holds it.
  Place from;
  if ((error = PlaceOf(source, from))) return error;
  files::Handle source_folder = OpenAt(AT_FDCWD, from.folder, kFolderFlags, error);
  if (error) return error;
  const bool all = RemoveEntry(Descriptor(source_folder), from.name, status, /*force=*/true, error, &copied, &removed);
  if (error) return error;
  if (!all) return ErrorCodeOf(S_ISDIR(status.st_mode) ? ENOTEMPTY : EAGAIN);
  take_back_copy.Keep();
  return {};
}

bool NamesSameFile(const Text& source, const Text& destination) {
  struct stat named, there;
  if (SystemCalls().stat(source.c_str(), &named) != 0) return false;
  if (SystemCalls().lstat(destination.c_str(), &there) != 0) return false;
  return SameItem(named, there);
}

}  // namespace fileio::host
