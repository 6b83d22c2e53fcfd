// Windows only: the path-name helpers of the file-system object that differ by platform (the others
// are FileSystemObject.cpp's, on PathText's rules) and its special folders.
//
// The helpers follow the platform object's meaning with PathText's rules ("\" and "/" separate;
// "C:\", "C:" and "\\server\share\" are roots):
// - A path's trailing separators do not count, a root's own excepted: the name of "a\b\" is "b".
// - The parent of a root, or of a single name, is ""; the parent of "C:\a" is "C:\".
// - The drive of "C:\a" is "C:", of "\\server\share\a" "\\server\share"; "" without one.
// - GetAbsolutePathName is GetFullPathNameW's answer without a trailing separator (a root keeps its).
// Special folders: 0 the Windows folder, 1 the system folder, 2 the temporary folder (GetTempPathW).
#include "fileio/FileSystemHost.h"
#include "fileio/PathText.h"
#include "fileio/windows/WindowsApi.h"

namespace fileio::windows {
namespace {

template <typename Call>
Text FolderFromCall(Call call) {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  for (;;) {
    UINT length = call(buffer.data(), static_cast<UINT>(buffer.size()));
    if (length == 0) ThrowLastError();
    if (length < buffer.size()) {
      buffer.resize(length);
      return WithoutTrailingSeparators(Narrow(buffer));
    }
    buffer.resize(length + 1);
  }
}

}  // namespace
}  // namespace fileio::windows

namespace fileio::host {

using windows::FolderFromCall;
using windows::Narrow;
using windows::ThrowLastError;
using windows::Widen;

Text GetDriveName(const Text& path) {
  std::size_t root = RootLength(path);
  if (root >= 2 && path[1] == ':') return path.substr(0, 2);
  if (root >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] != '?' && path[2] != '.') {
    Text share = path.substr(0, root);
    if (IsSeparator(share.back())) share.pop_back();
    return share;
  }
  return "";
}

Text GetAbsolutePathName(const Text& path) {
  std::wstring wide = Widen(path.empty() ? Text(".") : path);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) ThrowLastError();
    if (length < full.size()) {
      full.resize(length);
      return WithoutTrailingSeparators(Narrow(full));
    }
    full.resize(length);
  }
}

Text SpecialFolderPath(std::int32_t code) {
  if (code == 0) return FolderFromCall([](wchar_t* buffer, UINT size) { return ::GetWindowsDirectoryW(buffer, size); });
  if (code == 1) return FolderFromCall([](wchar_t* buffer, UINT size) { return ::GetSystemDirectoryW(buffer, size); });
  return FolderFromCall([](wchar_t* buffer, UINT size) { return static_cast<UINT>(::GetTempPathW(size, buffer)); });
}

}  // namespace fileio::host
