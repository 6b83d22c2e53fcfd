// Linux only: the primitives the lower file API stands on, over the system-call table. Each
// returns the host's error as a std::error_code and throws nothing. The file-system object's side
// has its own helpers over these (fileio/linux/LinuxFiles.h).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <system_error>

#include "fileio/access/FileAccess.h"

namespace fileio::posix {

// The descriptor a Handle owns.
inline int Descriptor(const Handle& handle) { return static_cast<int>(handle.Native()); }

// The read-only rule: no write permission bit at all.
inline bool IsReadOnly(const struct stat& status) { return (status.st_mode & 0222) == 0; }

// Writes all `length` bytes of `data` to the open file from `offset` on; returns the errno of a
// failed write (EIO for one that wrote nothing), clear on success. Throws nothing.
std::error_code WriteAllAt(int handle, const void* data, std::size_t length, std::int64_t offset);

// Reads up to `length` bytes from `offset` in one read (retried only when interrupted); returns
// how many came, 0 at the end of the file and on failure, which sets `error` (cleared on
// success). Throws nothing.
std::size_t ReadAt(int handle, void* data, std::size_t length, std::int64_t offset, std::error_code& error);

}  // namespace fileio::posix
