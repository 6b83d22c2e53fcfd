// Windows only: the host queries of SystemQueries.h on the real calls: the item's own attribute
// word (GetFileAttributesExW, a link not followed) and the last-write time from the file opened
// for its attributes (GetFileTime; a folder cannot be opened so, which makes it no file here).
#include "fileio/SystemQueries.h"
#include "fileio/windows/HostHelpers.h"

namespace fileio {

namespace {

// The Windows FILETIME (100 ns since 1601) as seconds since 1970.
std::int64_t UnixSeconds(const FILETIME& time) {
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  constexpr std::int64_t kTicksPerSecond = 10000000;
  constexpr std::int64_t kSeconds1601To1970 = 11644473600;
  return ticks / kTicksPerSecond - kSeconds1601To1970;
}

}  // namespace

std::int32_t ItemAttributes(const Text& path, std::error_code& error) {
  std::wstring long_path = windows::LongPath(path, error);
  if (error) return 0;
  DWORD attributes = 0;
  if (!windows::OwnAttributes(long_path, attributes, error)) {
    if (!error) error = windows::ErrorCodeOf(ERROR_FILE_NOT_FOUND);  // nothing is there
    return 0;
  }
  return static_cast<std::int32_t>(attributes);
}

std::int64_t LastWriteSeconds(const Text& path, std::error_code& error) {
  std::wstring long_path = windows::LongPath(path, error);
  if (error) return 0;
  HANDLE file =
      ::CreateFileW(long_path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = windows::LastErrorCode();
    return 0;
  }
  files::Handle owner(reinterpret_cast<std::intptr_t>(file));
  FILETIME written;
  if (!::GetFileTime(file, nullptr, nullptr, &written)) {
    error = windows::LastErrorCode();
    return 0;
  }
  return UnixSeconds(written);
}

}  // namespace fileio
