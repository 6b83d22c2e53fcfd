// Windows only: the host queries of SystemQueries.h on the real calls: the item's own attribute
// word (GetFileAttributesExW, a link not followed) and the last-write time from the file opened
// for its attributes (GetFileTime; a folder cannot be opened so, which makes it no file here).
#include "fileio/SystemQueries.h"
#include "fileio/windows/WindowsApi.h"

namespace fileio {

std::int32_t ItemAttributes(const Text& path) {
  DWORD attributes = 0;
  if (!windows::OwnAttributes(windows::LongPath(path), attributes)) windows::ThrowError(ERROR_FILE_NOT_FOUND);
  return static_cast<std::int32_t>(attributes);
}

std::int64_t LastWriteSeconds(const Text& path) {
  HANDLE file = ::CreateFileW(windows::LongPath(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) windows::ThrowLastError();
  Handle owner(reinterpret_cast<std::intptr_t>(file));
  FILETIME written;
  if (!::GetFileTime(file, nullptr, nullptr, &written)) windows::ThrowLastError();
  return windows::UnixSeconds(written);
}

}  // namespace fileio
