// Linux only: helpers shared by the files of the file-system object's side of the Linux layer,
// over the lower file API's primitives (files/posix/FilePrimitives.h). Like those, they keep the
// lower file API's error contract (files/FileAccess.h): a failure is the host's error, returned or
// set as a std::error_code.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "fileio/FileSystemObject.h"
#include "files/FileAccess.h"
#include "files/PathText.h"
#include "files/posix/FilePrimitives.h"
#include "files/posix/SystemCalls.h"

namespace fileio::posix {

// The lower file API's primitives this layer stands on, under the same names here.
using files::posix::AllowDeepWalks;
using files::posix::Descriptor;
using files::posix::ErrnoCode;
using files::posix::GiveSourceAccess;
using files::posix::IsReadOnly;
using files::posix::NewItemTraits;
using files::posix::ReadAt;
using files::posix::RemoveAsideIf;
using files::posix::SourceAccess;
using files::posix::SystemCalls;
using files::posix::WhatNewItemsInherit;
using files::posix::WriteAllAt;

// The error number `code` as an error code (std::system_category()).
inline std::error_code ErrorCodeOf(int code) { return {code, std::system_category()}; }
// The error of a system call that returned `result`: errno for -1 (any negative), else none.
inline std::error_code CallError(int result) { return result < 0 ? ErrnoCode() : std::error_code(); }

// Status of an item itself and of what it names (the same unless it is a link).
struct ItemStatus {
  struct stat own;
  struct stat target;
};
// Sets `error` (cleared on success) when nothing is there.
ItemStatus StatusOf(const Text& path, std::error_code& error);

// The platform's attribute bits of an item, from its own status (not following a link) and the
// status of what it names. `name` is the item's last path component.
std::int32_t AttributesFrom(const struct stat& own, const struct stat& target, const Text& name);

// One entry of a folder as the host lists it: its name and the listing's type (DT_*, which may
// be DT_UNKNOWN).
struct ListedEntry {
  Text name;
  unsigned char type;
};

// An open folder, read as a stream of entries; closed when destroyed.
class FolderStream {
 public:
  // Takes over `handle`, an open folder; where it cannot be read as one, closes it and sets
  // `error` (cleared otherwise), and the stream is not to be used.
  FolderStream(int handle, std::error_code& error);
  ~FolderStream();
  FolderStream(const FolderStream&) = delete;
  FolderStream& operator=(const FolderStream&) = delete;

  // The folder's handle, for the *at calls on its entries.
  int Handle() const;
  // Every entry but "." and "..", in the host's order; on failure sets `error` (cleared on
  // success) and returns none. Read it once.
  std::vector<ListedEntry> ReadAll(std::error_code& error);

 private:
  DIR* folder_;
};

}  // namespace fileio::posix
