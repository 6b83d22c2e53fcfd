// Positional binary file access by name, the platform piece beneath ReadFileBin and WriteFileBin.
//
// Positions here are 0-based byte offsets; FileIOC converts its 1-based Pos. Errors are reported
// as the lower file API reports them (files/FileAccess.h): nothing throws but std::bad_alloc; a
// call that can fail takes a std::error_code& (set on failure, cleared on success; what it returns
// is then empty: no file, 0) or returns one. Codes are the host's (errno, GetLastError values) in
// std::system_category(). A BinaryFile closes its file when it is destroyed, on the failure path
// too; Close() reports a failing close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <system_error>

#include "fileio/Values.h"
#include "files/FileAccess.h"

namespace fileio {

// The length in bytes of the file at the path, asked by name. Fails when there is no file.
std::int64_t FileLength(const Text& path, std::error_code& error);

class BinaryFile {
 public:
  enum class Access { Read, Write };

  BinaryFile() = default;  // no file
  BinaryFile(BinaryFile&&) noexcept = default;
  BinaryFile& operator=(BinaryFile&&) noexcept = default;

  // Opens the file for binary access. A missing file is created (mode 0666 less the umask) unless
  // create_missing is false; an existing one is opened for reading only with Access::Read, so a
  // source is never opened for writing. Only regular files can be opened, so nothing ever blocks
  // on a FIFO or a device. Access::Write refuses a read-only file (no write permission bit), for
  // root too.
  static BinaryFile Open(const Text& path, Access access, bool create_missing, std::error_code& error);

  explicit operator bool() const { return static_cast<bool>(handle_); }

  // Reads up to `length` bytes from `offset` into `data`; returns how many were read, which is
  // less than `length` only where the file ends.
  std::size_t ReadAt(std::int64_t offset, Byte* data, std::size_t length, std::error_code& error);
  // Writes all `length` bytes of `data` from `offset` on.
  std::error_code WriteAt(std::int64_t offset, const Byte* data, std::size_t length);
  std::error_code Close();

 private:
  // The platform's parts: one read of up to `length` bytes at `offset` (not negative), 0 where the
  // file ends; one write of all `length` bytes; and its error for a negative position.
  std::size_t ReadOnceAt(std::int64_t offset, Byte* data, std::size_t length, std::error_code& error);
  std::error_code WriteAllAt(std::int64_t offset, const Byte* data, std::size_t length);
  static std::error_code NegativePosition();

  files::Handle handle_;
};

}  // namespace fileio
