// Linux: the lower file API on file descriptors, through the replaceable system calls. Folders are
// opened with O_DIRECTORY (and O_NOFOLLOW below the first), everything inside them with the *at
// calls. Outputs are O_TMPFILE files where the file system has them (Linux 3.11 and later; ext4,
// xfs, btrfs, tmpfs), named with linkat only at the moment of the replace; elsewhere a hidden
// file created with O_EXCL. The rename that replaces an output is renameat2, which is Linux's.
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "files/FileAccess.h"
#include "files/PathText.h"
#include "files/posix/FilePrimitives.h"
#include "files/posix/SystemCalls.h"

namespace files {

using posix::Descriptor;
using posix::ErrnoCode;
using posix::SystemCalls;

namespace {

constexpr char kTemporaryPrefix[] = ".brenvoxa-";
constexpr char kTemporarySuffix[] = ".tmp";
// A file on its way out (OpenFolder::RemoveFileIf) for a moment: never taken for a leftover,
// since it may be one that goes back.
constexpr char kAsideSuffix[] = ".aside";
// The extended attributes that hold a file's access ACL and a folder's default ACL, in the
// kernel's own format, which any file system that holds ACLs takes as it is.
constexpr char kAccessAcl[] = "system.posix_acl_access";
constexpr char kDefaultAcl[] = "system.posix_acl_default";

// A name no other process or thread is likely to pick at the same moment; O_EXCL or linkat's
// refusal to replace settles ties. Each thread draws from its own generator.
Text CandidateName(const char* suffix = kTemporarySuffix) {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  char name[32];
  std::snprintf(name, sizeof name, "%s%08lx%s", kTemporaryPrefix,
                static_cast<unsigned long>(generator() & 0xffffffffUL), suffix);
  return name;
}

// The descriptor limit is raised once, at the first folder opened (see AllowDeepWalks).
void AllowDeepWalksOnce() {
  static const bool raised = (posix::AllowDeepWalks(), true);
  (void)raised;
}

// The process's umask, read without changing it (umask() would change it for every thread for a
// moment). Unknown (-1) where /proc is not mounted.
int CurrentUmask() {
  static const int mask = [] {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) return -1;
    int found = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      unsigned value;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        found = static_cast<int>(value);
        break;
      }
    }
    std::fclose(status);
    return found;
  }();
  return mask;
}

// Locks the temporary file just created under a name, as RemoveLeftover expects of a live run's.
// False when, in the moment before, a later run took it for a leftover: it holds the lock, or has
// removed the file. A file system without the lock keeps the file unlocked (and RemoveLeftover
// cannot lock it either, so it stays).
bool LockedAsOwn(int descriptor) {
  if (SystemCalls().flock(descriptor, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;
  struct stat status;
  return SystemCalls().fstat(descriptor, &status) != 0 || status.st_nlink > 0;
}

EntryType TypeOf(const struct stat& status) {
  if (S_ISREG(status.st_mode)) return EntryType::File;
  if (S_ISDIR(status.st_mode)) return EntryType::Folder;
  return EntryType::Other;
}

std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileIdentity IdentityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
          static_cast<std::int64_t>(status.st_size), Nanoseconds(status.st_mtim), Nanoseconds(status.st_ctim)};
}

// An ACL of an open item (`name`: the access ACL, or a folder's default ACL), in the kernel's
// format: in `small` where it fits (8 bytes an entry: all but the longest ACLs), else in `large`.
struct StoredAcl {
  char small[512];
  std::vector<char> large;
  const char* data = small;
  ssize_t size = -1;  // -1 where there is none or it cannot be read (errno says which)

  StoredAcl(int descriptor, const char* name) {
    size = SystemCalls().fgetxattr(descriptor, name, small, sizeof small);
    if (size < 0 && errno == ERANGE) {
      size = SystemCalls().fgetxattr(descriptor, name, nullptr, 0);
      if (size > 0) {
        large.resize(static_cast<std::size_t>(size));
        data = large.data();
        size = SystemCalls().fgetxattr(descriptor, name, large.data(), large.size());
      }
    }
  }
  bool operator==(const StoredAcl& other) const {
    return size == other.size && (size <= 0 || std::memcmp(data, other.data, static_cast<std::size_t>(size)) == 0);
  }
};

// Gives the item open at `output` the ACL `name` (the access ACL, or a folder's default ACL) of the
// item open at `source`, or none where the source has none; false where that could not be done
// (the output's file system holds no ACLs, say), and an output's mode must then open it to no one
// but its owner. `inherited`: the output may have an ACL of its own, from its folder's default ACL.
bool CopyAcl(const char* name, int source, int output, bool inherited) {
  const StoredAcl acl(source, name);
  if (acl.size >= 0) return SystemCalls().fsetxattr(output, name, acl.data, static_cast<std::size_t>(acl.size), 0) == 0;
  // No ACL (or none on the source's file system): its mode says it all.
  if (errno != ENODATA && errno != EOPNOTSUPP) return false;
  return !inherited || SystemCalls().fremovexattr(output, name) == 0 || errno == ENODATA;
}

// True when this process holds the capability (root, as a rule): CAP_FOWNER, before which the
// sticky bit yields; CAP_CHOWN, which gives files away.
bool HasCapability(unsigned capability) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  return ::syscall(SYS_capget, &header, data) == 0 && (data[0].effective & (1U << capability)) != 0;
}

// True when the folder lets none of its entries go: an append-only folder (chattr +a), where a
// file can be added, never removed or renamed. A file system without such flags has none.
bool LetsNothingGo(int folder) {
  int flags = 0;
  return SystemCalls().ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}

// The sticky-folder rule (/tmp): there only the owner of a file, the folder's owner, or a process
// with CAP_FOWNER may remove or replace the file `there`. `sticky_owner`: the owner of the folder
// where it is sticky (as it was when opened), else -1, where the rule costs no system call.
bool StickyFolderAllows(std::int64_t sticky_owner, const struct stat& there) {
  if (sticky_owner < 0) return true;
  const uid_t self = ::geteuid();
  return there.st_uid == self || static_cast<uid_t>(sticky_owner) == self || HasCapability(CAP_FOWNER);
}

// The status of the open file; false, with `error` set, when it cannot be had.
bool StatusOfOpen(int descriptor, struct stat& status, std::error_code& error) {
  if (SystemCalls().fstat(descriptor, &status) != 0) {
    error = ErrnoCode();
    return false;
  }
  error.clear();
  return true;
}

FileIdentity IdentityOfOpen(int descriptor, std::error_code& error) {
  struct stat status;
  return StatusOfOpen(descriptor, status, error) ? IdentityOf(status) : FileIdentity{};
}

// What stands at `name` for an output made from the file `source` (zero: not asked); `there`,
// where given, is set to its identity (zero when nothing stands there).
OutputState CheckOutputAt(int folder, std::int64_t sticky_owner, const Text& name, const FileIdentity& source,
                          std::error_code& error, FileIdentity* there = nullptr) {
  error.clear();
  struct stat status;
  if (SystemCalls().fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENAMETOOLONG) return OutputState::NameTooLong;
    if (errno != ENOENT) error = ErrnoCode();
    return OutputState::Replaceable;
  }
  if (there != nullptr) *there = IdentityOf(status);
  if (S_ISDIR(status.st_mode)) return OutputState::Folder;
  if (S_ISREG(status.st_mode) && source.node != 0 && SameObject(IdentityOf(status), source)) return OutputState::Source;
  if (S_ISREG(status.st_mode) && posix::IsReadOnly(status)) return OutputState::ReadOnly;
  if (!StickyFolderAllows(sticky_owner, status)) error = {EPERM, std::system_category()};  // as the rename would fail
  else if (LetsNothingGo(folder)) return OutputState::AppendOnly;
  return OutputState::Replaceable;
}

// The steps of OutputFile::Create, one rule each.

// Opens the output's temporary file in `folder`: an unnamed one where the file system has them,
// else a hidden one under a fresh name (given to `name`), locked as a live run's. Returns -1 and
// sets `error` where neither can be made.
int OpenTemporaryFile(int folder, mode_t mode, Text& name, std::error_code& error) {
  int descriptor = SystemCalls().openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (descriptor >= 0) return descriptor;
  // No unnamed files here: a hidden named one, where it can go again. O_EXCL also refuses to
  // follow a link at the name.
  if (LetsNothingGo(folder)) {
    error = {EPERM, std::system_category()};
    return -1;
  }
  // Anyone may open it by its name from the start, so it is its owner's alone until its
  // permissions are set (see CreatedNarrower).
  for (int attempt = 0; attempt < 100; ++attempt) {
    Text candidate = CandidateName();
    descriptor = SystemCalls().openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                                      mode & S_IRWXU);
    if (descriptor >= 0 && LockedAsOwn(descriptor)) {
      name = std::move(candidate);
      return descriptor;
    }
    if (descriptor >= 0) {
      SystemCalls().close(descriptor);  // a later run took it for a leftover: it removes it
    } else if (errno != EEXIST) {
      error = ErrnoCode();
      return -1;
    }
  }
  error = {EEXIST, std::system_category()};
  return -1;
}

// Owner: the output gets the source's owner where this process may give it (root may; others keep
// their own). The process's user is asked once, so a file costs no system call for it (a process
// that changes it later at worst makes a needless fchown). True when the output has that owner.
bool GiveSourceOwner(int descriptor, std::uint64_t owner) {
  static const std::uint64_t own_user = ::geteuid();
  return owner == own_user || SystemCalls().fchown(descriptor, static_cast<uid_t>(owner), static_cast<gid_t>(-1)) == 0;
}

// Group: the output gets the source's group where this process may give it (any group it is a
// member of); where it cannot, the group the output has instead gets no permission at all, for it
// must not read what only the source's group could. `folder_group` is the group the folder gives
// new files, or -1 for the process's own (asked once, as the user above). Returns `wanted`,
// without the group bits where the group could not be given.
mode_t GiveSourceGroup(int descriptor, std::uint64_t group, std::int64_t folder_group, mode_t wanted) {
  static const std::uint64_t own_group = ::getegid();
  const std::uint64_t new_group = folder_group >= 0 ? static_cast<std::uint64_t>(folder_group) : own_group;
  if (group != new_group && SystemCalls().fchown(descriptor, static_cast<uid_t>(-1), static_cast<gid_t>(group)) != 0) {
    wanted &= ~static_cast<mode_t>(070 | S_ISGID);
  }
  return wanted;
}

// ACL: under an ACL the group bits are its mask, not the owning group's permission, so they go
// only with the source's access ACL itself (without it they would open the output to the whole
// group); where it cannot be copied, no group or other bits at all. With no group bits left, an
// ACL would give no one anything more (and its group entry, for a moment, the wrong group), so
// none is copied, and one inherited from the folder goes (its mask would leave its entries no
// permission, but they would still be there). Returns the bits `wanted` keeps.
mode_t GiveSourceAcl(int source, int output, bool inherited, mode_t wanted) {
  if ((wanted & 070) == 0) {
    if (inherited) (void)SystemCalls().fremovexattr(output, kAccessAcl);
  } else if (!CopyAcl(kAccessAcl, source, output, inherited)) {
    wanted &= ~static_cast<mode_t>(077);
  }
  return wanted;
}

// Umask: the mode the file was created with, `mode`, may be narrower than asked: by the umask, by
// the folder's default ACL instead, or on purpose (a named temporary file starts as its owner's
// alone). True when the bits must then be set again.
bool CreatedNarrower(mode_t mode, bool named, bool inherits_acl) {
  const int umask = CurrentUmask();
  return named || inherits_acl || umask < 0 || (mode & static_cast<mode_t>(umask)) != 0;
}

}  // namespace

namespace posix {

NewItemTraits WhatNewItemsInherit(int folder) {
  NewItemTraits traits;
  struct stat status;
  if (SystemCalls().fstat(folder, &status) == 0) {
    if ((status.st_mode & S_ISGID) != 0) traits.group = static_cast<std::int64_t>(status.st_gid);
    if ((status.st_mode & S_ISVTX) != 0) traits.sticky_owner = static_cast<std::int64_t>(status.st_uid);
  }
  traits.inherits_acl = SystemCalls().fgetxattr(folder, kDefaultAcl, nullptr, 0) > 0;
  return traits;
}

std::error_code GiveSourceAccess(int source, const SourceAccess& like, int item, const NewItemTraits& folder,
                                 bool owner_only) {
  mode_t wanted = like.mode;
  if (!GiveSourceOwner(item, like.owner)) wanted &= ~static_cast<mode_t>(S_ISUID);
  wanted = GiveSourceGroup(item, like.group, folder.group, wanted);
  wanted = GiveSourceAcl(source, item, folder.inherits_acl, wanted);
  if (like.folder) (void)CopyAcl(kDefaultAcl, source, item, folder.inherits_acl);  // for what is made in it
  if ((wanted != like.mode || CreatedNarrower(like.mode, owner_only, folder.inherits_acl)) &&
      SystemCalls().fchmod(item, wanted) != 0) {
    return ErrnoCode();
  }
  return {};
}

}  // namespace posix

// --- Handle

Handle& Handle::operator=(Handle&& other) noexcept {
  if (this != &other) {
    Close();
    native_ = other.Release();
  }
  return *this;
}

std::intptr_t Handle::Release() noexcept {
  auto native = native_;
  native_ = kNone;
  return native;
}

std::error_code Handle::Close() noexcept {
  if (native_ == kNone) return {};
  int descriptor = static_cast<int>(Release());
  // After EINTR the descriptor is closed all the same on Linux; only a real failure counts.
  if (SystemCalls().close(descriptor) != 0 && errno != EINTR) return ErrnoCode();
  return {};
}

// --- OpenFolder

OpenFolder OpenFolder::Open(const Text& path, std::error_code& error) {
  AllowDeepWalksOnce();
  OpenFolder folder;
  int descriptor = SystemCalls().open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (descriptor < 0) {
    error = ErrnoCode();
    return folder;
  }
  folder.handle_ = Handle(descriptor);
  folder.NoteWhatNewFilesInherit();
  error.clear();
  return folder;
}

OpenFolder OpenFolder::OpenSubfolder(const Text& name, std::error_code& error) const {
  OpenFolder folder;
  int descriptor =
      SystemCalls().openat(Descriptor(handle_), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (descriptor < 0) {
    // O_NOFOLLOW meets a link as ELOOP; to the caller that is simply no folder.
    error = errno == ELOOP ? std::error_code(ENOTDIR, std::system_category()) : ErrnoCode();
    return folder;
  }
  folder.handle_ = Handle(descriptor);
  folder.NoteWhatNewFilesInherit();
  error.clear();
  return folder;
}

OpenFolder OpenFolder::OpenBeneath(const Text& relative, const FileIdentity& expected, std::error_code& error) const {
  OpenFolder folder;
  open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  int descriptor = SystemCalls().openat2(Descriptor(handle_), relative.c_str(), &how, sizeof how);
  if (descriptor < 0) {
    // A link on the way (ELOOP), or no folder at the end (ENOTDIR, a link there too): the folder
    // that was there is gone from its place.
    error = errno == ELOOP || errno == ENOTDIR ? std::error_code(ENOENT, std::system_category()) : ErrnoCode();
    return folder;
  }
  folder.handle_ = Handle(descriptor);
  const FileIdentity found = folder.Identity(error);
  if (error) return OpenFolder();
  if (!SameObject(found, expected)) {
    error = {ENOENT, std::system_category()};
    return OpenFolder();
  }
  folder.NoteWhatNewFilesInherit();
  return folder;
}

bool TakeOwnHandleTable() {
  // openat2 must be there (Linux 5.6), or no other thread could reopen this one's folders.
  open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH;
  const int probe = SystemCalls().openat2(AT_FDCWD, ".", &how, sizeof how);
  if (probe < 0) return false;
  SystemCalls().close(probe);
  return SystemCalls().unshare(CLONE_FILES) == 0;
}

// A file created in a set-group-ID folder gets the folder's group, elsewhere the process's; in a
// folder with a default ACL, an access ACL made from it.
void OpenFolder::NoteWhatNewFilesInherit() {
  const posix::NewItemTraits traits = posix::WhatNewItemsInherit(Descriptor(handle_));
  group_of_new_files_ = traits.group;
  new_files_inherit_acl_ = traits.inherits_acl;
  sticky_owner_ = traits.sticky_owner;
}

FolderListing OpenFolder::ListCompact(std::error_code& error) const {
  FolderListing entries;
  // The stream takes a descriptor of its own, so that this one stays open for the *at calls.
  int copy = SystemCalls().fcntl(Descriptor(handle_), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    error = ErrnoCode();
    return entries;
  }
  DIR* stream = SystemCalls().fdopendir(copy);
  if (stream == nullptr) {
    error = ErrnoCode();
    SystemCalls().close(copy);
    return entries;
  }
  error.clear();
  for (;;) {
    errno = 0;
    struct dirent* entry = SystemCalls().readdir(stream);
    if (entry == nullptr) {
      if (errno != 0) error = ErrnoCode();
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    EntryType type = EntryType::Other;
    struct stat status;
    switch (entry->d_type) {
      case DT_REG: type = EntryType::File; break;
      case DT_DIR: type = EntryType::Folder; break;
      case DT_LNK:  // a link counts as a file only when it names one
        if (SystemCalls().fstatat(Descriptor(handle_), name, &status, 0) == 0 && S_ISREG(status.st_mode)) {
          type = EntryType::File;
        }
        break;
      case DT_UNKNOWN:  // some file systems do not say: ask, first of the entry itself
        if (SystemCalls().fstatat(Descriptor(handle_), name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = TypeOf(status);
        if (S_ISLNK(status.st_mode) && SystemCalls().fstatat(Descriptor(handle_), name, &status, 0) == 0 &&
            S_ISREG(status.st_mode)) {
          type = EntryType::File;
        }
        break;
      default: break;
    }
    entries.Add(name, type);
  }
  SystemCalls().closedir(stream);
  if (error) entries.Clear();
  entries.Sort();
  return entries;
}

OutputState OpenFolder::CheckOutput(const Text& name, const FileIdentity& source, std::error_code& error) const {
  return CheckOutputAt(Descriptor(handle_), sticky_owner_, name, source, error);
}

bool OpenFolder::Writable(std::error_code& why) const {
  if (SystemCalls().faccessat(Descriptor(handle_), ".", W_OK | X_OK, AT_EACCESS) == 0) {
    why.clear();
    return true;
  }
  why = ErrnoCode();
  return false;
}

FileIdentity OpenFolder::Identity(std::error_code& error) const { return IdentityOfOpen(Descriptor(handle_), error); }

namespace {

// The status a stat call gave: `found` its success, `status` what it filled in. Nothing there
// (ENOENT) is no error.
EntryStatus EntryStatusOf(bool found, const struct stat& status, std::error_code& error) {
  EntryStatus entry;
  error.clear();
  if (!found) {
    if (errno != ENOENT) error = ErrnoCode();
    return entry;
  }
  entry.exists = true;
  entry.link = S_ISLNK(status.st_mode);
  entry.type = TypeOf(status);
  entry.read_only = S_ISREG(status.st_mode) && posix::IsReadOnly(status);
  entry.identity = IdentityOf(status);
  return entry;
}

}  // namespace

EntryStatus OpenFolder::Status(const Text& name, std::error_code& error) const {
  struct stat status;
  const bool found = SystemCalls().fstatat(Descriptor(handle_), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  return EntryStatusOf(found, status, error);
}

OpenFolder OpenFolder::MakeSubfolder(const Text& name, const OpenFolder& like, std::error_code& error) const {
  struct stat status;
  if (!StatusOfOpen(Descriptor(like.handle_), status, error)) return {};
  // Its owner's alone until its permissions are set: whatever a default ACL here would give, its
  // mask is then empty.
  if (SystemCalls().mkdirat(Descriptor(handle_), name.c_str(), S_IRWXU) != 0) {
    if (errno == EEXIST) return OpenSubfolder(name, error);  // made before: kept as it is
    error = ErrnoCode();
    return {};
  }
  OpenFolder made = OpenSubfolder(name, error);
  if (error) return {};
  mode_t mode = status.st_mode & 0777;
  if (CurrentUmask() > 0) mode &= ~static_cast<mode_t>(CurrentUmask());
  error = posix::GiveSourceAccess(Descriptor(like.handle_), {status.st_uid, status.st_gid, mode, /*folder=*/true},
                                  Descriptor(made.handle_), {group_of_new_files_, new_files_inherit_acl_},
                                  /*owner_only=*/true);
  if (error) return {};
  made.NoteWhatNewFilesInherit();
  return made;
}

namespace {

// Renames `from` to `to` in the folder unless something stands at `to` (EEXIST). Where the file
// system cannot refuse to replace (EINVAL: some network ones), `to` is looked at first.
int RenameUnlessTaken(int folder, const Text& from, const Text& to) {
  if (SystemCalls().renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return -1;
  struct stat status;
  if (SystemCalls().fstatat(folder, to.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return errno == ENOENT ? SystemCalls().renameat2(folder, from.c_str(), folder, to.c_str(), 0) : -1;
}

// Moves the entry at `aside` back to `name`; where `name` was taken again meanwhile, to a visible
// name beside it ("NAME.kept", "NAME.kept-1", ...), or, failing that, leaves it where it is.
// Returns where it stands now: "" at `name` again.
Text PutBack(int folder, const Text& aside, const Text& name) {
  if (RenameUnlessTaken(folder, aside, name) == 0) return {};
  for (int attempt = 0; errno == EEXIST && attempt < 100; ++attempt) {
    Text visible = name + ".kept";
    if (attempt > 0) visible.append("-").append(std::to_string(attempt));
    if (RenameUnlessTaken(folder, aside, visible) == 0) return visible;
  }
  return aside;
}

}  // namespace

namespace posix {

Removal RemoveAsideIf(int folder, const Text& name, const std::function<bool(const struct stat&)>& wanted,
                      Text& moved_to, std::error_code& error) {
  error.clear();
  // Taken from its name in one step, whatever stands there by then, and looked at where no one
  // else renames.
  Text aside;
  for (int attempt = 0; aside.empty(); ++attempt) {
    Text candidate = CandidateName(kAsideSuffix);
    if (RenameUnlessTaken(folder, name, candidate) == 0) {
      aside = std::move(candidate);
    } else if (errno == ENOENT) {
      return Removal::Kept;  // gone meanwhile
    } else if (errno != EEXIST || attempt == 99) {
      error = ErrnoCode();
      return Removal::Failed;
    }
  }
  struct stat moved;
  if (SystemCalls().fstatat(folder, aside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(moved.st_mode) &&
      wanted(moved)) {
    if (SystemCalls().unlinkat(folder, aside.c_str(), 0) == 0) return Removal::Removed;
    error = ErrnoCode();
  }
  // Another file (or one that could not go): back to its name, or kept beside it.
  moved_to = PutBack(folder, aside, name);
  if (!moved_to.empty()) {
    error.clear();
    return Removal::Moved;
  }
  return error ? Removal::Failed : Removal::Kept;
}

}  // namespace posix

Removal OpenFolder::RemoveFileIf(const Text& name, const FileIdentity& expected, Text& moved_to,
                                 std::error_code& error) const {
  // A look at the name first, so that what is plainly another file is not even moved.
  const EntryStatus now = Status(name, error);
  if (error) return Removal::Failed;
  if (!now.exists || now.link || now.type != EntryType::File || now.identity != expected) return Removal::Kept;
  return posix::RemoveAsideIf(
      Descriptor(handle_), name,
      [&expected](const struct stat& moved) {
        FileIdentity found = IdentityOf(moved);
        found.changed_nanoseconds = expected.changed_nanoseconds;  // the move itself moved it
        return S_ISREG(moved.st_mode) && found == expected;
      },
      moved_to, error);
}

bool OpenFolder::RemoveEmptySubfolder(const Text& name, std::error_code& error) const {
  // rmdir's own rules: a link at the name is no folder (ENOTDIR), a folder with entries stays.
  if (SystemCalls().unlinkat(Descriptor(handle_), name.c_str(), AT_REMOVEDIR) != 0) {
    error = ErrnoCode();
    return false;
  }
  return true;
}

void OpenFolder::RemoveLeftover(const Text& name) const {
  if (!IsTemporaryName(name)) return;
  const int folder = Descriptor(handle_);
  int descriptor =
      SystemCalls().openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0);
  if (descriptor < 0) return;
  Handle file(descriptor);
  // Held by a live run (or the lock cannot be had here): it stays.
  if (SystemCalls().flock(descriptor, LOCK_EX | LOCK_NB) != 0) return;
  // Only what was opened and locked goes: the name must still be that file.
  struct stat held, there;
  if (SystemCalls().fstat(descriptor, &held) != 0 || !S_ISREG(held.st_mode) ||
      SystemCalls().fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 || there.st_dev != held.st_dev ||
      there.st_ino != held.st_ino) {
    return;
  }
  SystemCalls().unlinkat(folder, name.c_str(), 0);
}

ReadStart OpenFolder::StartReading(const Text& name) const {
  int descriptor =
      SystemCalls().openat(Descriptor(handle_), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (descriptor < 0) return ReadStart::Unknown;
  Handle file(descriptor);
  struct stat status;
  if (SystemCalls().fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return ReadStart::Unknown;
  // A read that may not wait: where the data is not in memory, the kernel starts reading it (and
  // the pages after it, as for any first read) before it says EAGAIN. File systems that cannot
  // tell refuse the flag (tmpfs, which is all memory: EOPNOTSUPP), as do kernels before 4.14
  // (EOPNOTSUPP, EINVAL) and before 4.6, which have no preadv2 (ENOSYS).
  char first;
  iovec piece{&first, 1};
  if (SystemCalls().preadv2(descriptor, &piece, 1, 0, RWF_NOWAIT) >= 0) return ReadStart::InMemory;
  if (errno == EAGAIN) return ReadStart::Started;
  return errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS ? ReadStart::CannotTell : ReadStart::Unknown;
}

// --- SourceFile

SourceFile SourceFile::Open(const OpenFolder& folder, const Text& name, std::error_code& error) {
  SourceFile source;
  // O_NONBLOCK: opening a FIFO must not wait for a peer; it is refused below anyway.
  int descriptor =
      SystemCalls().openat(Descriptor(folder.handle_), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (descriptor < 0) {
    error = ErrnoCode();
    return source;
  }
  Handle handle(descriptor);
  struct stat status;
  if (!StatusOfOpen(descriptor, status, error)) return source;
  if (!S_ISREG(status.st_mode)) {
    error = {S_ISDIR(status.st_mode) ? EISDIR : EINVAL, std::system_category()};
    return source;
  }
  source.handle_ = std::move(handle);
  source.identity_ = IdentityOf(status);
  source.permissions_ = status.st_mode & 0777;
  source.owner_ = status.st_uid;
  source.group_ = status.st_gid;
  error.clear();
  return source;
}

FileIdentity SourceFile::IdentityNow(std::error_code& error) const {
  struct stat status;
  if (!StatusOfOpen(Descriptor(handle_), status, error)) return {};
  FileIdentity now = IdentityOf(status);
  // Its last name gone (replaced by another file, say), the file keeps what it holds, yet the
  // unlink moved its change time; after that only a process holding it open can change it.
  if (status.st_nlink == 0) now.changed_nanoseconds = identity_.changed_nanoseconds;
  return now;
}

std::size_t SourceFile::Read(Byte* data, std::size_t size, std::error_code& error) {
  std::size_t got = posix::ReadAt(Descriptor(handle_), data, size, static_cast<std::int64_t>(position_), error);
  position_ += got;
  return got;
}

namespace {

// The owner a new output made from a file of `owner` gets (GiveSourceOwner): that one where this
// process may give files away, else the process's own user.
std::uint64_t OwnerOfNewOutput(std::uint64_t owner) {
  return owner == ::geteuid() || HasCapability(CAP_CHOWN) ? owner : ::geteuid();
}

}  // namespace

bool SourceFile::MoreOpenThanOutputOf(const SourceFile& source) const {
  if ((permissions_ & ~source.permissions_ & 0777) != 0) return true;
  if (owner_ != source.owner_ && owner_ != OwnerOfNewOutput(source.owner_)) return true;
  // Without group bits neither the owning group nor an ACL's entries give anyone anything.
  if ((permissions_ & 070) == 0) return false;
  if (group_ != source.group_) return true;
  return !(StoredAcl(Descriptor(handle_), kAccessAcl) == StoredAcl(Descriptor(source.handle_), kAccessAcl));
}

bool SourceFile::NarrowToOutputOf(const SourceFile& source, std::error_code& error) {
  const int descriptor = Descriptor(handle_);
  const std::uint64_t owner = OwnerOfNewOutput(source.owner_);
  if (owner_ != source.owner_ && owner_ != owner &&
      SystemCalls().fchown(descriptor, static_cast<uid_t>(owner), static_cast<gid_t>(-1)) != 0) {
    error = ErrnoCode();
    return false;
  }
  // The steps of a new output's, from no more than both files' bits.
  mode_t wanted = static_cast<mode_t>(permissions_ & source.permissions_ & 0777);
  wanted = GiveSourceGroup(descriptor, source.group_, static_cast<std::int64_t>(group_), wanted);
  wanted = GiveSourceAcl(Descriptor(source.handle_), descriptor, /*inherited=*/true, wanted);
  if (SystemCalls().fchmod(descriptor, wanted) != 0) {
    error = ErrnoCode();
    return false;
  }
  error.clear();
  return true;
}

// --- OutputFile

OutputFile OutputFile::Create(const OpenFolder& folder, const Text& name, const SourceFile& like,
                              std::error_code& error) {
  OutputFile output;
  const int folder_descriptor = Descriptor(folder.handle_);
  const mode_t mode = static_cast<mode_t>(like.permissions_);
  const int descriptor = OpenTemporaryFile(folder_descriptor, mode, output.temporary_name_, error);
  if (descriptor < 0) return output;
  output.handle_ = Handle(descriptor);
  output.folder_ = folder_descriptor;
  output.sticky_owner_ = folder.sticky_owner_;
  output.name_ = name;
  output.source_ = like.identity_;
  error = posix::GiveSourceAccess(Descriptor(like.handle_), {like.owner_, like.group_, mode}, descriptor,
                                  {folder.group_of_new_files_, folder.new_files_inherit_acl_},
                                  !output.temporary_name_.empty());
  if (error) {
    output.Discard();
    return output;
  }
  error.clear();
  return output;
}

void OutputFile::Write(const Byte* data, std::size_t size, std::error_code& error) {
  error = posix::WriteAllAt(Descriptor(handle_), data, size, static_cast<std::int64_t>(written_));
  if (!error) written_ += size;
  ++writes_;
}

namespace {

// Gives the unnamed file open at `descriptor` the name `name` in the folder; fails (EEXIST) when
// something stands there. AT_EMPTY_PATH names the open file itself, with no path to walk, where
// it is allowed (with a capability, or, from Linux 6.10, for a file this process opened); /proc
// names it for any user. Once AT_EMPTY_PATH is refused, /proc alone is used.
int LinkUnnamedFile(int descriptor, int folder, const Text& name) {
  static std::atomic<bool> empty_path_refused{false};
  if (!empty_path_refused.load(std::memory_order_relaxed)) {
    int linked = SystemCalls().linkat(descriptor, "", folder, name.c_str(), AT_EMPTY_PATH);
    if (linked == 0 || errno != ENOENT) return linked;
    empty_path_refused.store(true, std::memory_order_relaxed);
  }
  char own_path[64];
  // The calling thread's table, which may be its own (TakeOwnHandleTable).
  std::snprintf(own_path, sizeof own_path, "/proc/thread-self/fd/%d", descriptor);
  return SystemCalls().linkat(AT_FDCWD, own_path, folder, name.c_str(), AT_SYMLINK_FOLLOW);
}

// Gives the unnamed file a fresh hidden name in the folder.
std::error_code NameUnnamedFile(int descriptor, int folder, Text& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    Text candidate = CandidateName();
    if (LinkUnnamedFile(descriptor, folder, candidate) == 0) {
      name = std::move(candidate);
      return {};
    }
    if (errno != EEXIST) return ErrnoCode();
  }
  return {EEXIST, std::system_category()};
}

}  // namespace

FileIdentity OutputFile::Identity(std::error_code& error) const { return IdentityOfOpen(Descriptor(handle_), error); }

KeepResult OutputFile::Keep(std::error_code& error, const MustStay& must_stay) {
  error.clear();
  // Every way out but Kept removes the temporary file; only Failed sets `error`.
  auto not_kept = [&](KeepResult result, std::error_code failure = {}) {
    error = failure;
    Discard();
    return result;
  };
  if (!handle_) return not_kept(KeepResult::Failed, {EBADF, std::system_category()});
  const int folder = static_cast<int>(folder_);
  bool taken = false;  // something is known to stand at the name
  // What keeps the output from the name (Kept: nothing), looked at once, and not at all where the
  // caller looked a moment ago (and there is no `must_stay` to ask, which only Keep() asks).
  std::error_code checked;
  std::optional<KeepResult> refusal;
  auto refusal_at_name = [&] {
    if (!refusal && LookedAtLately() && !must_stay) refusal = KeepResult::Kept;
    if (!refusal) {
      FileIdentity there;
      refusal = RefusalFor(CheckOutputAt(folder, sticky_owner_, name_, source_, checked, &there));
      if (*refusal == KeepResult::Kept && checked) refusal = KeepResult::Failed;
      if (*refusal == KeepResult::Kept && must_stay && there.node != 0 && must_stay(there))
        refusal = KeepResult::MustStay;
    }
    return *refusal;
  };
  if (temporary_name_.empty()) {
    // Most outputs are new: the complete file then takes its name in one step, with nothing to
    // replace. Should the close then fail, the name is taken back. (Each try takes the folder's
    // lock, so it is not made where a file is expected.)
    if (!expect_replace_ && LinkUnnamedFile(Descriptor(handle_), folder, name_) == 0) {
      if (auto closed = handle_.Close()) {
        SystemCalls().unlinkat(folder, name_.c_str(), 0);
        return not_kept(KeepResult::Failed, closed);
      }
      return KeepResult::Kept;
    }
    if (!expect_replace_ && errno == ENAMETOOLONG) return not_kept(KeepResult::NameTooLong);
    taken = expect_replace_ || errno == EEXIST;
    // Looked at before the file has a name: where the replace cannot happen, its name could not
    // go again either (an append-only folder).
    if (taken && refusal_at_name() != KeepResult::Kept) return not_kept(*refusal, checked);
    // Locked before it has a name, so no later run ever takes it for a leftover.
    SystemCalls().flock(Descriptor(handle_), LOCK_EX | LOCK_NB);
    if (auto named = NameUnnamedFile(Descriptor(handle_), folder, temporary_name_)) {
      return not_kept(KeepResult::Failed, named);
    }
  }
  if (taken) {
    // Written out now, in parallel with the other workers: ext4 does it in the rename that
    // replaces a file, while it holds the folder's lock, and every other rename there waits.
    SystemCalls().sync_file_range(Descriptor(handle_), 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  // The lock lives as long as any descriptor of the open file: a copy keeps it past the close.
  Handle lock(SystemCalls().fcntl(Descriptor(handle_), F_DUPFD_CLOEXEC, 0));
  // A failed close may mean lost data (for instance on a network file system): never keep then.
  if (auto closed = handle_.Close()) return not_kept(KeepResult::Failed, closed);
  // A rename that may not replace needs no look at the name first.
  if (!taken &&
      SystemCalls().renameat2(folder, temporary_name_.c_str(), folder, name_.c_str(), RENAME_NOREPLACE) == 0) {
    temporary_name_.clear();
    return KeepResult::Kept;
  }
  if (!taken && errno == ENAMETOOLONG) return not_kept(KeepResult::NameTooLong);
  // Something stands at the name (or the file system cannot refuse to replace): look at it.
  if (refusal_at_name() != KeepResult::Kept) return not_kept(*refusal, checked);
  if (SystemCalls().renameat2(folder, temporary_name_.c_str(), folder, name_.c_str(), 0) != 0) {
    const int code = errno;
    if (code == ENAMETOOLONG) return not_kept(KeepResult::NameTooLong);
    if (code == EISDIR) return not_kept(KeepResult::Folder);
    return not_kept(KeepResult::Failed, {code, std::system_category()});
  }
  temporary_name_.clear();
  return KeepResult::Kept;
}

void OutputFile::Discard() noexcept {
  handle_.Close();
  if (!temporary_name_.empty()) {
    SystemCalls().unlinkat(static_cast<int>(folder_), temporary_name_.c_str(), 0);
    temporary_name_.clear();
  }
}

// --- Paths as the caller names them

EntryStatus StatusOfPath(const Text& path, std::error_code& error) {
  struct stat status;
  const bool found = SystemCalls().stat(path.c_str(), &status) == 0;
  return EntryStatusOf(found, status, error);
}

bool MakeFolder(const Text& path, std::error_code& error) {
  if (SystemCalls().mkdir(path.c_str(), 0777) != 0) {
    error = ErrnoCode();
    return false;
  }
  error.clear();
  return true;
}

Text AbsolutePath(const Text& path, std::error_code& error) {
  error.clear();
  if (RootLength(path) > 0) return Normalised(path);
  // Asked of the process directly, as every call on the process is (SystemCalls.h).
  const std::unique_ptr<char, void (*)(void*)> current(::getcwd(nullptr, 0), std::free);
  if (!current) {
    error = ErrnoCode();
    return {};
  }
  return Normalised(JoinPath(current.get(), path));
}

bool IsTemporaryName(const Text& name) {
  const std::size_t prefix = sizeof kTemporaryPrefix - 1, suffix = sizeof kTemporarySuffix - 1;
  return name.size() > prefix + suffix && name.compare(0, prefix, kTemporaryPrefix) == 0 &&
         name.compare(name.size() - suffix, suffix, kTemporarySuffix) == 0;
}

Text ErrorText(const std::error_code& error) { return ErrorMessage(error.value()); }

}  // namespace files
