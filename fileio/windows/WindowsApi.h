// Windows only, private to the layer: the helpers every file of the layer shares, over the Windows
// API as WindowsHeader.h gives it. No header outside fileio/windows/ includes this one.
//
// A helper that takes or returns a std::error_code throws nothing but std::bad_alloc: the lower
// file API (FileAccessWindows.cpp) stands on those alone. The ones that throw PlatformError serve
// the file-system object's side (FileSystemObject*Windows.cpp), most as thin wrappers of the
// former.
#pragma once

#include "fileio/windows/WindowsHeader.h"

#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "fileio/FileAccess.h"
#include "fileio/FileSystemObject.h"
#include "fileio/Values.h"
#include "fileio/windows/WideText.h"

namespace fileio::windows {

inline Text Narrow(const wchar_t* text, std::size_t length) { return Narrow(std::wstring_view(text, length)); }

// The path as the wide calls take it: absolute (against the current folder), with "/" read as
// "\", "." and ".." resolved from the text, and the "\\?\" (or "\\?\UNC\") prefix, which lifts
// the 260-character limit. A path that already has the prefix is taken as it is. Throws for "".
std::wstring LongPath(const Text& path);
// LongPath with its failure set in `error` (cleared on success) instead of thrown; "" then.
std::wstring LongPath(const Text& path, std::error_code& error);

// name appended to a long folder path with one "\" between; the second fails as Widen does.
std::wstring JoinLong(const std::wstring& folder, const Text& name);
std::wstring JoinLong(const std::wstring& folder, const Text& name, std::error_code& error);

// Throw PlatformError with a GetLastError value and its message.
[[noreturn]] void ThrowError(DWORD code);
[[noreturn]] void ThrowLastError();

// A Win32 error as the file layer's error code (std::system_category()).
inline std::error_code ErrorCodeOf(DWORD code) { return {static_cast<int>(code), std::system_category()}; }

inline HANDLE NativeOf(const Handle& handle) { return reinterpret_cast<HANDLE>(handle.Native()); }

// The attributes of the item itself (a link is not followed); false when nothing is there
// (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND). Any other failure throws, or in the second is
// set in `error` (cleared otherwise).
bool OwnAttributes(const std::wstring& long_path, DWORD& attributes);
bool OwnAttributes(const std::wstring& long_path, DWORD& attributes, std::error_code& error);
// The attributes of what the item names (a link followed), from the item opened for its
// attributes; false when nothing is there or a link leads nowhere. Never throws.
bool TargetAttributes(const std::wstring& long_path, DWORD& attributes);

inline bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
inline bool IsFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
inline bool IsReadOnlyItem(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_READONLY) != 0; }

// Opens a folder and holds it: opened as itself (never through a link: a reparse point is refused
// with ERROR_DIRECTORY, as is anything but a folder) and shared for reading and writing but not
// for deletion, so that while the handle is open the folder can be neither renamed nor removed,
// and a path through it keeps naming the same folder. With follow, a link at the path itself is
// followed (the caller named it).
Handle HoldFolder(const std::wstring& long_path, bool follow, std::error_code& error);

// Removes the file at `path` (whose own attributes are `attributes`) as itself, never what a link
// there names: an empty file of ours first takes its place by a rename (which never follows a link)
// and is then deleted by its handle. Under Wine a host's link to a file looks like a plain file, and
// DeleteFileW would delete what it names. With force a read-only file goes too. Returns the failure.
std::error_code RemoveFileItself(const std::wstring& path, DWORD attributes, bool force);

// Removes the link to a folder at `path` as itself, by the disposition of a handle opened as the
// link (FILE_FLAG_OPEN_REPARSE_POINT). Where the host opens what the link names instead (Wine, with
// a host's link) nothing is removed and the call fails (ERROR_NOT_SUPPORTED): removing or renaming
// it there would act on the folder it names. Returns the failure.
std::error_code RemoveFolderLink(const std::wstring& path);
// True when RemoveFolderLink can remove the link at `path`.
bool FolderLinkRemovable(const std::wstring& path);

// One entry of a folder listing: its name and attributes (a link's own).
struct ListedEntry {
  Text name;
  DWORD attributes;
};
// Every entry of the folder but "." and "..", sorted by name (byte order). The first throws on
// failure; the second sets `error` (cleared on success) and returns none.
std::vector<ListedEntry> ListFolder(const std::wstring& long_folder);
std::vector<ListedEntry> ListFolder(const std::wstring& long_folder, std::error_code& error);

// Writes all `size` bytes at the file's current position; returns the failure.
std::error_code WriteAll(HANDLE file, const void* data, std::size_t size);

// A fresh name for a temporary file of the layer (see IsTemporaryName); CREATE_NEW settles ties.
Text TemporaryCandidate();

// The Windows FILETIME (100 ns since 1601) as seconds since 1970.
std::int64_t UnixSeconds(const FILETIME& time);

}  // namespace fileio::windows
