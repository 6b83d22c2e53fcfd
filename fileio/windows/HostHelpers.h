// Windows only, private to the layer: the helpers the file-system object's side shares, over the
// lower file API's Win32 helpers (files/windows/FilePrimitives.h), whose error-code forms it
// also uses. The ones here throw PlatformError, most as thin wrappers of those. No header outside
// fileio/windows/ includes this one.
#pragma once

#include "files/windows/FilePrimitives.h"

#include <string>
#include <string_view>
#include <vector>

#include "fileio/FileSystemObject.h"
#include "fileio/Values.h"

namespace fileio::windows {

// The lower file API's helpers this layer stands on, under the same names here: the throwing
// forms below join their overload sets.
using files::windows::DeleteByHandle;
using files::windows::ErrorCodeOf;
using files::windows::FolderFromCall;
using files::windows::FolderLinkRemovable;
using files::windows::FullPath;
using files::windows::HoldFolder;
using files::windows::IsFolder;
using files::windows::IsLink;
using files::windows::IsReadOnlyItem;
using files::windows::JoinLong;
using files::windows::ListFolder;
using files::windows::ListedEntry;
using files::windows::LongPath;
using files::windows::Narrow;
using files::windows::NativeOf;
using files::windows::OwnAttributes;
using files::windows::RemoveFileItself;
using files::windows::RemoveFolderLink;
using files::windows::RenameOver;
using files::windows::TargetAttributes;
using files::windows::TemporaryCandidate;
using files::windows::Widen;
using files::windows::WriteAll;

// Throw PlatformError with a GetLastError value and its message.
[[noreturn]] void ThrowError(DWORD code);
[[noreturn]] void ThrowLastError();
// Throws PlatformError for a failure of the lower helpers; does nothing for none.
void ThrowIf(const std::error_code& error);

// The throwing forms of the lower helpers of the same names (FilePrimitives.h, base::Widen).
std::wstring Widen(std::string_view text);
Text FullPath(const Text& path);
std::wstring LongPath(const Text& path);
std::wstring JoinLong(const std::wstring& folder, const Text& name);
bool OwnAttributes(const std::wstring& long_path, DWORD& attributes);
std::vector<ListedEntry> ListFolder(const std::wstring& long_folder);

template <typename Call>
Text FolderFromCall(Call call) {
  std::error_code error;
  Text folder = FolderFromCall(call, error);
  ThrowIf(error);
  return folder;
}

}  // namespace fileio::windows
