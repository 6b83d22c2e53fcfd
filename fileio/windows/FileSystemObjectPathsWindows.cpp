// Windows only: the path-name helpers of the file-system object that differ by platform (the others
// are FileSystemObject.cpp's, on PathText's rules) and its special folders.
//
// The helpers follow the platform object's meaning with PathText's rules ("\" and "/" separate;
// "C:\", "C:" and "\\server\share\" are roots):
// - A path's trailing separators do not count, a root's own excepted: the name of "a\b\" is "b".
// - The parent of a root, or of a single name, is ""; the parent of "C:\a" is "C:\".
// - The drive of "C:\a" is "C:", of "\\server\share\a" "\\server\share"; "" without one.
// Special folders: 0 the Windows folder, 1 the system folder, 2 the temporary folder (GetTempPathW).
#include "fileio/FileSystemHost.h"
#include "fileio/windows/HostHelpers.h"
#include "files/PathText.h"

namespace fileio::host {

using windows::FolderFromCall;

Text GetDriveName(const Text& path) {
  std::size_t root = files::RootLength(path);
  if (root >= 2 && path[1] == ':') return path.substr(0, 2);
  if (root >= 2 && files::IsSeparator(path[0]) && files::IsSeparator(path[1]) && path[2] != '?' && path[2] != '.') {
    Text share = path.substr(0, root);
    if (files::IsSeparator(share.back())) share.pop_back();
    return share;
  }
  return "";
}

Text SpecialFolderPath(std::int32_t code, std::error_code& error) {
  if (code == 0) {
    return FolderFromCall([](wchar_t* buffer, UINT size) { return ::GetWindowsDirectoryW(buffer, size); }, error);
  }
  if (code == 1) {
    return FolderFromCall([](wchar_t* buffer, UINT size) { return ::GetSystemDirectoryW(buffer, size); }, error);
  }
  return FolderFromCall([](wchar_t* buffer, UINT size) { return static_cast<UINT>(::GetTempPathW(size, buffer)); },
                        error);
}

}  // namespace fileio::host
