// Windows only: drives. A drive is a drive letter ("C:"), listed by GetLogicalDriveStringsW; its
// file system comes from GetVolumeInformationW, its sizes from GetDiskFreeSpaceExW at each call.
// A drive is named "C", "C:", "C:\" or "C:/" (any case).
#include <cctype>

#include "fileio/FileSystemHost.h"
#include "fileio/windows/HostHelpers.h"

namespace fileio::windows {
namespace {

// "C:" for a drive's name as written, "" when it names none.
Text DriveLetterOf(const Text& drive) {
  if (drive.empty() || !std::isalpha(static_cast<unsigned char>(drive[0]))) return "";
  Text rest = drive.substr(1);
  if (rest != "" && rest != ":" && rest != ":\\" && rest != ":/") return "";
  return Text(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])))) + ":";
}

// The file-system type of the drive "C:"; "" for a drive without a medium (an empty card reader),
// which still exists. Fails only where the name cannot be widened.
Text FileSystemOf(const Text& drive, std::error_code& error) {
  std::wstring root = Widen(drive + "\\", error);
  wchar_t name[MAX_PATH + 1] = {};
  if (error || !::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1)) {
    return "";
  }
  return Narrow(name, wcslen(name));
}

}  // namespace
}  // namespace fileio::windows

namespace fileio::host {

using namespace windows;

std::vector<DriveName> ReadDrives(std::error_code& error) {
  error.clear();
  std::wstring buffer(256, L'\0');
  for (;;) {
    DWORD length = ::GetLogicalDriveStringsW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) {
      error = LastErrorCode();
      return {};
    }
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(length + 1);
  }
  std::vector<DriveName> drives;
  for (std::size_t at = 0; at < buffer.size();) {
    std::size_t end = buffer.find(L'\0', at);
    if (end == std::wstring::npos) end = buffer.size();
    Text letter = DriveLetterOf(Narrow(buffer.data() + at, end - at));
    if (!letter.empty()) {
      Text type = FileSystemOf(letter, error);
      if (error) return {};
      drives.push_back({letter, type});
    }
    at = end + 1;
  }
  return drives;
}

Text DriveNamed(const Text& drive) { return DriveLetterOf(drive); }

DriveSizes SizesOf(const Text& drive, std::error_code& error) {
  std::wstring root = Widen(drive + "\\", error);
  if (error) return {};
  ULARGE_INTEGER available{}, total{}, free{};
  if (!::GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free)) {
    error = LastErrorCode();
    return {};
  }
  return {static_cast<std::int64_t>(total.QuadPart), static_cast<std::int64_t>(free.QuadPart),
          static_cast<std::int64_t>(available.QuadPart)};
}

Text RootFolderOf(const Text& drive) { return drive + "\\"; }

}  // namespace fileio::host
