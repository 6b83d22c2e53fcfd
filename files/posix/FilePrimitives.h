// Linux only: the primitives the lower file API stands on, over the system-call table. Each
// returns the host's error as a std::error_code and throws nothing. The file-system object's side
// has its own helpers over these (fileio/posix/HostHelpers.h).
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <system_error>

#include "files/FileAccess.h"

namespace files::posix {

// The current errno as an error code (std::system_category()).
inline std::error_code ErrnoCode() { return {errno, std::system_category()}; }

// The descriptor a Handle owns.
inline int Descriptor(const Handle& handle) { return static_cast<int>(handle.Native()); }

// The read-only rule: no write permission bit at all.
inline bool IsReadOnly(const struct stat& status) { return (status.st_mode & 0222) == 0; }

// A walk holds one descriptor for every level of the folder it is in, so a deep tree needs more
// than the usual soft limit of 1024: raises the process's soft limit to its hard limit (where it
// is lower). Throws nothing; where the limit cannot be raised it stays as it was.
void AllowDeepWalks();

// What a folder gives an item made in it: the folder's group where it is set-group-ID (else -1:
// the process's own), and an access ACL where it has a default ACL. And who may replace an item
// there: the folder's owner where it is sticky (/tmp's rule: also the item's owner), else -1.
struct NewItemTraits {
  std::int64_t group = -1;
  bool inherits_acl = false;
  std::int64_t sticky_owner = -1;
};
NewItemTraits WhatNewItemsInherit(int folder);

// Who may reach a source: its owner, its group and the permission bits a new item made from it is
// to have (a move's may include the set-user-ID, set-group-ID and sticky bits); and whether it is
// a folder.
struct SourceAccess {
  std::uint64_t owner = 0;
  std::uint64_t group = 0;
  mode_t mode = 0;
  bool folder = false;
};

// The rule every new file made from a source follows (the conversion's outputs, FileIOC's copies
// and moves): the item open at `item`, just made in a folder of `folder`, gets from the source open
// at `source` its owner where this process may give it (root may), its group where it may (else no
// group bits), its access ACL (else, where the ACL cannot be held, no group or other bits), and
// the bits `like.mode`, never more; a set-user-ID or set-group-ID bit goes only with the owner or
// group it is for. `owner_only`: the item was made with its owner's bits alone, so its mode is set
// whatever the umask. A folder also gets the source's default ACL (or none). Returns the error of
// a failed fchmod; what this process may not give is left out, never an error.
std::error_code GiveSourceAccess(int source, const SourceAccess& like, int item, const NewItemTraits& folder,
                                 bool owner_only);

// Removes the entry `name` (not a folder) of the open folder `folder` only when it is what the
// caller means to remove, whatever is renamed to the name meanwhile: it is first moved aside to a
// fresh hidden name in the same folder in one step (renameat2, RENAME_NOREPLACE), its status
// there handed to `wanted` (the move itself has moved its change time), and only then removed;
// anything else goes back to the name, or, where the name was taken again meanwhile, to a visible
// name beside it ("NAME.kept"), given in `moved_to`. Throws nothing but std::bad_alloc.
Removal RemoveAsideIf(int folder, const Text& name, const std::function<bool(const struct stat&)>& wanted,
                      Text& moved_to, std::error_code& error);

// Writes all `length` bytes of `data` to the open file from `offset` on; returns the errno of a
// failed write (EIO for one that wrote nothing), clear on success. Throws nothing.
std::error_code WriteAllAt(int handle, const void* data, std::size_t length, std::int64_t offset);

// Reads up to `length` bytes from `offset` in one read (retried only when interrupted); returns
// how many came, 0 at the end of the file and on failure, which sets `error` (cleared on
// success). Throws nothing.
std::size_t ReadAt(int handle, void* data, std::size_t length, std::int64_t offset, std::error_code& error);

}  // namespace files::posix
