// The file layer beneath FileIOC that the conversion and the folder walks use: folders held open
// while they are walked, sources read in pieces, and outputs that take the place of a file in one
// step; and what a path the user gave leads to. One implementation per platform
// (posix/FileAccessPosix.cpp, windows/FileAccessWindows.cpp).
//
// Contract, for every member:
// - Nothing throws but std::bad_alloc. A call that can fail takes a std::error_code& and sets it
//   (clearing it on success); on failure the object it returns is empty (false in a test) and any
//   other result is unspecified. Codes are the platform's (errno on POSIX, GetLastError values on
//   Windows) in std::system_category(), so they compare equal to std::errc values.
// - A name given to a folder's member is one component, never a path. Everything below an open
//   folder is reached relative to it, and no link is followed below the folder first opened: a
//   folder swapped for a link after it was opened cannot lead a call out of the tree, and depth
//   costs nothing (no full path is resolved again, so there is no path-length limit either).
// - Every object owns its platform handles and closes them when destroyed, failure paths too.
//   Objects may be moved, not copied; one object is used by one thread at a time, different
//   objects by different threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "files/Text.h"

namespace files {

// The owner of one platform handle (a file descriptor, or a HANDLE). Closes it when destroyed.
class Handle {
 public:
  Handle() = default;
  explicit Handle(std::intptr_t native) : native_(native) {}
  ~Handle() { Close(); }
  Handle(Handle&& other) noexcept : native_(other.Release()) {}
  Handle& operator=(Handle&& other) noexcept;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  explicit operator bool() const { return native_ != kNone; }
  std::intptr_t Native() const { return native_; }
  // Gives the handle up without closing it.
  std::intptr_t Release() noexcept;
  // Closes the handle; a failed close (data may be lost on some file systems) is returned.
  std::error_code Close() noexcept;

  static constexpr std::intptr_t kNone = -1;

 private:
  std::intptr_t native_ = kNone;
};

// What a folder listing says an entry is. File: a regular file, or a link to one (which a source
// may be read through; its output is written beside the link). Folder: a folder, never a link to
// one. Other: everything else (links to folders, dangling links, FIFOs, sockets, devices).
enum class EntryType { File, Folder, Other };

struct FolderEntry {
  Text name;
  EntryType type;
};

// A folder's entries, sorted by name (byte order), in little memory: the names in one buffer,
// each after its type's byte and before a NUL, and an entry a 4-byte offset there, so that a
// folder of 500,000 files is listed in a few megabytes and on a handful of allocations. Found
// by bisection. More than 4 GiB of names is refused as no memory.
class FolderListing {
 public:
  std::size_t size() const { return offsets_.size(); }
  bool empty() const { return offsets_.empty(); }
  std::string_view Name(std::size_t entry) const;
  EntryType Type(std::size_t entry) const;
  // The index of the entry `name`, or size() when there is none.
  std::size_t Find(std::string_view name) const;

  // Adds an entry; Sort() puts them in order once all are added.
  void Add(std::string_view name, EntryType type);
  void Sort();
  void Clear();

 private:
  std::string text_;
  std::vector<std::uint32_t> offsets_;
};

// What identifies one version of a file: when any of it changes, the file has been changed or
// replaced. The change time is the one a writer cannot set back (the modification time can be,
// by anyone who may write the file); it also moves when the file's permissions or names change.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t node = 0;
  std::int64_t size = 0;
  std::int64_t modified_nanoseconds = 0;
  std::int64_t changed_nanoseconds = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// True when both identities are of the same file or folder, whatever its size and times.
inline bool SameObject(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.node == b.node;
}

// What SameObject compares, device and node: the key of a hashed set or map of files and folders.
using ObjectKey = std::pair<std::uint64_t, std::uint64_t>;
inline ObjectKey KeyOf(const FileIdentity& identity) { return {identity.device, identity.node}; }
struct ObjectKeyHash {
  std::size_t operator()(const ObjectKey& key) const {
    return std::hash<std::uint64_t>()(key.first * 0x9e3779b97f4a7c15ULL ^ key.second);
  }
};

// What stands at a name itself (a link there is not followed).
struct EntryStatus {
  bool exists = false;
  bool link = false;                  // a symbolic link (Windows: any reparse point)
  EntryType type = EntryType::Other;  // of the entry itself: File for a regular file only
  bool read_only = false;             // a regular file without write permission (Windows: the attribute)
  FileIdentity identity;              // of the entry itself
};

// What stands at an output's name, as far as replacing it goes.
enum class OutputState {
  Replaceable,  // nothing, a writable file, or a link (which is replaced, never followed)
  ReadOnly,     // a read-only file: it is left as it is
  Folder,       // a folder
  NameTooLong,  // the file system refuses the name
  Source,       // the very file the output is made from (its source, by a link or another name)
  AppendOnly,   // a file the folder never lets go (Linux: an append-only folder, chattr +a)
};

// What OutputFile::Keep() did with the output: only Kept put it in place of the name; after any
// other result the temporary file is gone.
enum class KeepResult {
  Kept,         // the output now stands at the name (a link there was replaced, not followed)
  ReadOnly,     // a read-only file stands at the name: it is left as it is
  Folder,       // a folder stands at the name
  NameTooLong,  // the file system refuses the name
  Source,       // the name holds the output's own source: replacing it would change the source
  AppendOnly,   // the folder lets no file at the name go: the replace cannot happen
  MustStay,     // a file the caller said must stay stands at the name (see Keep): it is left as it is
  Failed,       // the output could not be put in place: the error says why
};

// Asked, where a file stands at an output's name, just before it would be replaced: true when
// that file (its identity) must stay.
using MustStay = std::function<bool(const FileIdentity& there)>;

// What keeps an output from a name at which `state` stands: Kept where nothing does (Replaceable).
inline KeepResult RefusalFor(OutputState state) {
  switch (state) {
    case OutputState::ReadOnly: return KeepResult::ReadOnly;
    case OutputState::Folder: return KeepResult::Folder;
    case OutputState::NameTooLong: return KeepResult::NameTooLong;
    case OutputState::Source: return KeepResult::Source;
    case OutputState::AppendOnly: return KeepResult::AppendOnly;
    case OutputState::Replaceable: break;
  }
  return KeepResult::Kept;
}

// What OpenFolder::RemoveFileIf did.
enum class Removal {
  Removed,  // the file that was checked is gone
  Kept,     // nothing, or something else, stands at the name: it is left as it is
  Moved,    // something else was found at the name and, the name taken again meanwhile, could not
            // go back: it stands under another name (moved_to)
  Failed,   // the error says why; what stood at the name still does
};

// What OpenFolder::StartReading found at the start of a file.
enum class ReadStart {
  InMemory,    // its first bytes are in memory: a read would not wait
  Started,     // they were not: the disk was asked for them, and the caller went on without them
  CannotTell,  // the file system or the system cannot tell without waiting (for any of its files)
  Unknown,     // there was no regular file to ask at the name, or it could not be opened
};

// An open folder.
class OpenFolder {
 public:
  OpenFolder() = default;

  // Opens the folder at `path`; a link at `path` itself is followed, since the caller named it.
  static OpenFolder Open(const Text& path, std::error_code& error);
  // Opens the subfolder `name`; fails (not a folder) when a link stands at the name.
  OpenFolder OpenSubfolder(const Text& name, std::error_code& error) const;
  // Opens the folder at `relative` ("a/b", "/"-separated, at most kLongestRelativePath bytes)
  // below this one, never through a link nor out of this folder, and only when it is still the
  // folder of identity `expected` (device and node): else fails, as gone (no such file).
  OpenFolder OpenBeneath(const Text& relative, const FileIdentity& expected, std::error_code& error) const;
  static constexpr std::size_t kLongestRelativePath = 4000;

  // Every entry but "." and "..", sorted by name (byte order), each with its type. The type comes
  // from the listing itself where the file system gives it; a status query is made only where
  // it does not.
  FolderListing ListCompact(std::error_code& error) const;
  // The same, an entry each.
  std::vector<FolderEntry> List(std::error_code& error) const;

  // What stands at `name`, for an output to be written there from the file whose identity is
  // `source` (Source when that very file stands there; zero: not asked). Fails (EPERM) where the
  // folder's sticky bit keeps this process from replacing it, as the replace itself would.
  OutputState CheckOutput(const Text& name, const FileIdentity& source, std::error_code& error) const;
  OutputState CheckOutput(const Text& name, std::error_code& error) const { return CheckOutput(name, {}, error); }

  // True when this process may create and rename files in the folder; else `why` says why not.
  bool Writable(std::error_code& why) const;

  // The identity of the open folder itself.
  FileIdentity Identity(std::error_code& error) const;

  // What stands at `name`, the entry itself; nothing there is no error (exists is false).
  EntryStatus Status(const Text& name, std::error_code& error) const;

  // Opens the subfolder `name`, made first when nothing stands there; a folder it makes takes
  // what an output takes of its source (OutputFile), from `like`: its permission bits (the
  // process's umask narrows them further), on POSIX its access and default ACLs (none where it
  // has none, whatever this folder passes on), and its owner and group where the process may give
  // them. A folder that stands there already is left as it is. Fails (not a folder) when a link
  // or anything but a folder stands at the name.
  OpenFolder MakeSubfolder(const Text& name, const OpenFolder& like, std::error_code& error) const;

  // Removes the file at `name` when what stands there, itself, has the identity `expected`; a
  // link or a folder is never removed. What is removed is what was checked, whatever is renamed
  // to the name meanwhile. Linux: the entry is first moved aside to a fresh hidden name in the
  // same folder in one step (renameat2, RENAME_NOREPLACE), checked there (device, node, size and
  // modification time: the move itself moves the change time) and only then removed; anything
  // else goes back to the name. Windows: the file is opened, checked and marked for deletion
  // through one handle. Failed sets `error`; Moved gives in `moved_to` the name in the folder that
  // the entry now has.
  Removal RemoveFileIf(const Text& name, const FileIdentity& expected, Text& moved_to, std::error_code& error) const;
  // Removes the subfolder `name` when it is empty: never a link, never a folder that holds
  // anything. False, with `error` set, when it was not removed (not empty, gone, no folder).
  bool RemoveEmptySubfolder(const Text& name, std::error_code& error) const;
  // Removes the temporary file `name` (see IsTemporaryName) if the run that made it is gone: a
  // live run holds a lock on each of its temporary files that have a name (Windows: it holds the
  // file open so that no one else may open it for deletion), so one nobody holds was left by a
  // run that was killed. Anything else at the name, or a file this process may not open, stays.
  void RemoveLeftover(const Text& name) const;

  // Asks for the start of the file `name` to be read into memory without waiting for it, so that
  // a read a moment later finds it there: only a hint, which changes nothing a later open or read
  // of the name sees. (Windows: nothing is asked; always CannotTell.)
  ReadStart StartReading(const Text& name) const;

  explicit operator bool() const { return static_cast<bool>(handle_); }
  const Handle& NativeHandle() const { return handle_; }

 private:
  friend class SourceFile;
  friend class OutputFile;
  void NoteWhatNewFilesInherit();

  Handle handle_;
  std::int64_t group_of_new_files_ = -1;  // POSIX: where it is not the process's own, else -1
  bool new_files_inherit_acl_ = false;    // POSIX: the folder has a default ACL
  std::int64_t sticky_owner_ = -1;        // POSIX: the folder's owner where it is sticky, else -1
  Text path_;                             // Windows: the folder's full path, which the held handle keeps naming it
};

// A regular file open for reading, from its start, in pieces.
class SourceFile {
 public:
  SourceFile() = default;

  // Opens the file `name` in `folder` for reading. A link at the name is followed (it must lead
  // to a regular file); a folder, FIFO, socket or device is refused without blocking.
  static SourceFile Open(const OpenFolder& folder, const Text& name, std::error_code& error);

  // The identity taken from the open file when it was opened.
  const FileIdentity& Identity() const { return identity_; }
  // The identity the open file has now. Once the file has no name left (another file took its
  // name, say), its change time counts as it was: removing the last name moves it and changes no
  // byte.
  FileIdentity IdentityNow(std::error_code& error) const;

  // Reads up to `size` bytes at the current position; returns how many were read, 0 at the end.
  std::size_t Read(Byte* data, std::size_t size, std::error_code& error);

  // For an existing output of `source` (this file): true when it is open to more than a new
  // output made from `source` would be (OutputFile::Create): a permission bit the source lacks, an
  // owner that is neither the source's nor the one a new output would get, a group other than the
  // source's with any permission, or an access ACL other than the source's. Windows: never (a new
  // output takes its folder's security there).
  bool MoreOpenThanOutputOf(const SourceFile& source) const;
  // Narrows this file, as it is open, to no more than a new output made from `source` would be
  // open to: owner, group, access ACL and permission bits, never a byte of it, never a bit wider
  // than it had. False, with `error` set, where this process may not (it does not own the file).
  bool NarrowToOutputOf(const SourceFile& source, std::error_code& error);

  explicit operator bool() const { return static_cast<bool>(handle_); }

 private:
  friend class OutputFile;
  Handle handle_;
  FileIdentity identity_;
  std::uint64_t position_ = 0;
  std::uint32_t permissions_ = 0;  // the platform's permission bits or attributes
  std::uint64_t owner_ = 0, group_ = 0;
};

// A new file that takes the place of `name` in a folder only once it is complete.
//
// The bytes go to a temporary file in the output's own folder: where the file system allows it
// an unnamed one that is given a name only at the moment of the replace, so that a process killed
// part-way leaves nothing behind; else (and always on Windows) one created exclusively under a
// short name that starts with a dot (see IsTemporaryName), which hides it on POSIX; on Windows it
// carries no hidden attribute, so a listing shows it while the output is under way. A temporary
// file with a name is locked until it is renamed or removed (Windows: held open without delete
// sharing and renamed through that handle), so that what a killed run left can be told from a
// live run's file (OpenFolder::RemoveLeftover). Keep() replaces the output in one
// step; Discard(), or destroying an object that was not kept, removes the temporary file. A
// reader of the output's name sees the old file or the whole new one. It does not flush to disk:
// no protection against a power loss (a replace starts writing the data out, as ext4 would in the
// rename, but does not wait). The new file takes the permission bits of the source it is made
// from (never more), on POSIX also its access ACL (none where the source has none, whatever the
// folder would give new files; no group or other bits at all where the output's file system
// cannot hold the source's ACL), and its owner where the process may set it. A write beyond the
// process's file-size limit fails (file_too_large) instead of ending the process.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(OutputFile&&) noexcept;
  OutputFile& operator=(OutputFile&&) noexcept;
  ~OutputFile();

  // Starts the output `name` in `folder`, which must stay open until the object is kept or
  // discarded. `like` is the source whose permission bits and owner the output takes.
  static OutputFile Create(const OpenFolder& folder, const Text& name, const SourceFile& like, std::error_code& error);

  // Appends all `size` bytes.
  void Write(const Byte* data, std::size_t size, std::error_code& error);

  // The identity of the new file, which it keeps once it is kept (device and node); asked while
  // it is open, before Keep().
  FileIdentity Identity(std::error_code& error) const;

  // Tells Keep() that a file stood at the name a moment ago, so it goes straight to the replace.
  // Only a hint: Keep() is as safe without it, or when it no longer holds.
  void ExpectReplace() { expect_replace_ = true; }

  // Tells Keep() that the caller looked at the name (OpenFolder::CheckOutput) just before it
  // created the output, and found nothing there that must stay. Keep() need not look again before
  // it replaces a file when the output took no more than one write: that look is as recent.
  void NameLookedAt() { name_looked_at_ = true; }

  // Closes the file and, unless something at the name must stay (ReadOnly, Folder, Source, or a
  // file for which `must_stay` says so: MustStay) or cannot go (AppendOnly: found out before the
  // temporary file gets a name, which such a folder would never let go either) or the name is
  // refused (NameTooLong), puts it in place of the name (Kept). A link at the name is replaced,
  // never written through. `error` is set exactly when the result is Failed.
  KeepResult Keep(std::error_code& error, const MustStay& must_stay = nullptr);

  // Removes the temporary file, if it is still there.
  void Discard() noexcept;

  explicit operator bool() const { return static_cast<bool>(handle_); }

 private:
  void TakeFrom(OutputFile& other) noexcept;
  bool LookedAtLately() const { return name_looked_at_ && writes_ <= 1; }

  Handle handle_;
  std::intptr_t folder_ = Handle::kNone;  // the output's folder, not owned
  std::int64_t sticky_owner_ = -1;        // POSIX: the folder's, as OpenFolder's
  Text name_;                             // the output's name in that folder (Windows: full path)
  Text temporary_name_;                   // "" while the temporary file has no name (Windows: full path)
  FileIdentity source_;                   // of the file it is made from, which it never replaces
  std::uint64_t written_ = 0;
  std::uint64_t writes_ = 0;
  bool expect_replace_ = false;
  bool name_looked_at_ = false;
};

// A path as the caller names it, for the paths a user gives: a link at the path, or on the way to
// it, is followed, as OpenFolder::Open follows one.

// What `path` leads to; nothing there, or a link that leads nowhere, is no error (exists is false).
// link is false, and type (File: a regular file on POSIX, anything but a folder on Windows),
// read_only and identity are those of what it leads to (Windows: a system file in use that refuses
// every open, as pagefile.sys does, is told by its attributes and has no identity). POSIX reads a
// trailing separator as stat does: "f/" of a file f fails (not a folder).
EntryStatus StatusOfPath(const Text& path, std::error_code& error);

// Makes the folder `path` as the system makes a new one (POSIX: mkdir's 0777, which the umask and
// the parent's default ACL narrow; Windows: the security its parent passes on). False, with
// `error` set, when it was not made: something stands there already (a folder, or a link that
// leads nowhere), or its parent is missing or may not be written.
bool MakeFolder(const Text& path, std::error_code& error);

// The path made absolute against the current folder, with ".", ".." and doubled separators taken
// out of its text (Normalised: no link is followed) and no trailing separator but a root's own;
// "" is the current folder. Windows: "C:name" against drive C's current folder, "\name" against
// the current drive's root; a device path ("\\?\...") stays as it is. "", with `error` set,
// when the current folder cannot be told (POSIX: it was removed).
Text AbsolutePath(const Text& path, std::error_code& error);

// Gives the calling thread a table of handles of its own (Linux: unshare(CLONE_FILES)), so that
// its opens and closes do not wait on other threads'; only where OpenFolder::OpenBeneath can
// reopen a folder in one call (openat2). From then on the handles it makes are its own: no other
// thread may use or close them, nor it theirs (those made before are copies it owns). False, and
// nothing changed, where the system refuses (a seccomp filter, an old kernel) or has no such
// thing (Windows): the thread goes on sharing the process's handles.
bool TakeOwnHandleTable();

// True for names the layer gives its temporary files, so that walks can pass them over.
bool IsTemporaryName(const Text& name);

// The platform's message for an error code of this layer.
Text ErrorText(const std::error_code& error);

// The host's message for an error number.
std::string ErrorMessage(int code);

}  // namespace files
