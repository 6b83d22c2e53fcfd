// Windows only: the path-name helpers of the file-system object that differ by platform (the name,
// base name and extension, temporary names and file versions are FileSystemObject.cpp's, on
// PathText's rules) and its special folders.
//
// The helpers follow the platform object's meaning with PathText's rules ("\" and "/" separate;
// "C:\", "C:" and "\\server\share\" are roots):
// - A path's trailing separators do not count, a root's own excepted: the name of "a\b\" is "b".
// - The parent of a root, or of a single name, is ""; the parent of "C:\a" is "C:\".
// - The drive of "C:\a" is "C:", of "\\server\share\a" "\\server\share"; "" without one.
// - GetAbsolutePathName is FullPath's answer (WindowsApi.h) without a trailing separator (a root
//   keeps its): every name as typed, so a File or Folder object names the item LongPath reaches.
// Special folders: 0 the Windows folder, 1 the system folder, 2 the temporary folder (GetTempPathW).
#include <random>

#include "fileio/BinaryFile.h"
#include "fileio/PathText.h"
#include "fileio/VersionResource.h"
#include "fileio/windows/WindowsApi.h"
#include "fileio/windows/WindowsFileSystemObject.h"

namespace fileio::windows {

Text WindowsFileSystemObject::GetDriveName(const Text& path) {
  std::size_t root = RootLength(path);
  if (root >= 2 && path[1] == ':') return path.substr(0, 2);
  if (root >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] != '?' && path[2] != '.') {
    Text share = path.substr(0, root);
    if (IsSeparator(share.back())) share.pop_back();
    return share;
  }
  return "";
}

Text WindowsFileSystemObject::GetParentFolderName(const Text& path) { return ParentFolder(path); }

Text WindowsFileSystemObject::GetAbsolutePathName(const Text& path) {
  return WithoutTrailingSeparators(FullPath(path.empty() ? Text(".") : path));
}

FolderPtr WindowsFileSystemObject::GetSpecialFolder(std::int32_t code) {
  switch (code) {
    case 0:
      return GetFolder(FolderFromCall([](wchar_t* buffer, UINT size) { return ::GetWindowsDirectoryW(buffer, size); }));
    case 1:
      return GetFolder(FolderFromCall([](wchar_t* buffer, UINT size) { return ::GetSystemDirectoryW(buffer, size); }));
    case 2:
      return GetFolder(
          FolderFromCall([](wchar_t* buffer, UINT size) { return static_cast<UINT>(::GetTempPathW(size, buffer)); }));
    default: ThrowError(ERROR_INVALID_PARAMETER);
  }
}

}  // namespace fileio::windows
