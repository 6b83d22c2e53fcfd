// Windows only: drives. A drive is a drive letter ("C:"), listed by GetLogicalDriveStringsW; its
// file system comes from GetVolumeInformationW, its sizes from GetDiskFreeSpaceExW at each call.
// A drive is named "C", "C:", "C:\" or "C:/" (any case).
#include <cctype>

#include "fileio/windows/WindowsApi.h"
#include "fileio/windows/WindowsFileSystemObject.h"

namespace fileio::windows {
namespace {

// "C:" for a drive's name as written, "" when it names none.
Text DriveLetterOf(const Text& drive) {
  if (drive.empty() || !std::isalpha(static_cast<unsigned char>(drive[0]))) return "";
  Text rest = drive.substr(1);
  if (rest != "" && rest != ":" && rest != ":\\" && rest != ":/") return "";
  return Text(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])))) + ":";
}

ULARGE_INTEGER Sizes(const Text& drive, int which) {
  ULARGE_INTEGER available{}, total{}, free{};
  if (!::GetDiskFreeSpaceExW(Widen(drive + "\\").c_str(), &available, &total, &free)) ThrowLastError();
  return which == 0 ? total : which == 1 ? free : available;
}

Text FileSystemOf(const Text& drive) {
  wchar_t name[MAX_PATH + 1] = {};
  if (!::GetVolumeInformationW(Widen(drive + "\\").c_str(), nullptr, 0, nullptr, nullptr, nullptr, name,
                               MAX_PATH + 1)) {
    return "";  // a drive without a medium (an empty card reader) still exists
  }
  return Narrow(name, wcslen(name));
}

std::vector<DrivePtr> ReadDrives() {
  std::wstring buffer(256, L'\0');
  for (;;) {
    DWORD length = ::GetLogicalDriveStringsW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) ThrowLastError();
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(length + 1);
  }
  std::vector<DrivePtr> drives;
  for (std::size_t at = 0; at < buffer.size();) {
    std::size_t end = buffer.find(L'\0', at);
    if (end == std::wstring::npos) end = buffer.size();
    Text letter = DriveLetterOf(Narrow(buffer.data() + at, end - at));
    if (!letter.empty()) drives.push_back(std::make_shared<WindowsDrive>(letter, FileSystemOf(letter)));
    at = end + 1;
  }
  return drives;
}

}  // namespace

std::int64_t WindowsDrive::TotalSize() const { return static_cast<std::int64_t>(Sizes(path_, 0).QuadPart); }
std::int64_t WindowsDrive::FreeSpace() const { return static_cast<std::int64_t>(Sizes(path_, 1).QuadPart); }
std::int64_t WindowsDrive::AvailableSpace() const { return static_cast<std::int64_t>(Sizes(path_, 2).QuadPart); }
FolderPtr WindowsDrive::RootFolder() const { return std::make_shared<WindowsFolder>(path_ + "\\"); }

bool WindowsFileSystemObject::DriveExists(const Text& drive) {
  try {
    Text letter = DriveLetterOf(drive);
    return !letter.empty() && Drives()->Item(letter) != nullptr;
  } catch (...) {
    return false;
  }
}

DrivePtr WindowsFileSystemObject::GetDrive(const Text& drive) {
  Text letter = DriveLetterOf(drive);
  DrivePtr found = letter.empty() ? nullptr : Drives()->Item(letter);
  if (!found) ThrowError(ERROR_INVALID_DRIVE);
  return found;
}

DriveCollectionPtr WindowsFileSystemObject::Drives() { return std::make_shared<DriveCollection>(ReadDrives()); }

}  // namespace fileio::windows
