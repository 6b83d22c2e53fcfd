#include "fileio/BinaryFile.h"

namespace fileio {

std::error_code BinaryFile::Close() { return handle_.Close(); }

std::size_t BinaryFile::ReadAt(std::int64_t offset, Byte* data, std::size_t length, std::error_code& error) {
  error.clear();
  if (offset < 0) {
    error = NegativePosition();
    return 0;
  }
  std::size_t done = 0;
  while (done < length) {
    std::size_t got = ReadOnceAt(offset + static_cast<std::int64_t>(done), data + done, length - done, error);
    if (error) return 0;
    if (got == 0) break;  // the file ends here
    done += got;
  }
  return done;
}

std::error_code BinaryFile::WriteAt(std::int64_t offset, const Byte* data, std::size_t length) {
  if (offset < 0) return NegativePosition();
  return WriteAllAt(offset, data, length);
}

}  // namespace fileio
