// Windows only, private to the file layers: the primitives the lower file API (FileAccessWindows.cpp)
// stands on, over the Windows API as base/windows/WindowsHeader.h gives it. Every helper returns
// or sets a std::error_code and throws nothing but std::bad_alloc. The file-system object's side
// takes them over in fileio/windows/HostHelpers.h. No header outside files/ and fileio/ includes
// this one.
#pragma once

#include "base/windows/WindowsHeader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/windows/WideText.h"
#include "files/FileAccess.h"
#include "files/PathText.h"

namespace files::windows {

using base::Narrow;
using base::Widen;

inline Text Narrow(const wchar_t* text, std::size_t length) { return Narrow(std::wstring_view(text, length)); }

// The path made absolute from its text, never by the system's path parsing, which would take
// "CON.txt" or "aux.bmp" for a device and drop the trailing dots and spaces of "a.txt." and
// "a.txt ": "/" is read as "\"; "C:name" is joined to the current folder of drive C, "\name" to
// the root of the current folder, "name" to the current folder; "." and ".." are resolved from the
// text ("C:\a\..\.." is "C:\", "\\server\share\.." is "\\server\share\") and doubled separators
// taken out; every name is kept as typed, and so is a trailing separator. A device path ("\\?\...",
// "\\.\...") is taken as it is. Fails for "" (ERROR_PATH_NOT_FOUND); on failure sets `error`
// (cleared on success) and returns "".
Text FullPath(const Text& path, std::error_code& error);

// The path as the wide calls take it: FullPath's with the "\\?\" (or "\\?\UNC\") prefix, under
// which the system takes every name as it is and no length limit of 260 characters applies. A
// device path ("\\?\...", "\\.\...") is taken as it is. Fails as FullPath does; "" then.
std::wstring LongPath(const Text& path, std::error_code& error);

// A Win32 error as the file layer's error code (std::system_category()).
inline std::error_code ErrorCodeOf(DWORD code) { return {static_cast<int>(code), std::system_category()}; }
// The thread's last Win32 error (GetLastError) as an error code.
inline std::error_code LastErrorCode() { return ErrorCodeOf(::GetLastError()); }
// True for the error of an item that is not there: it, or a folder on the way to it, is missing.
inline bool IsNotFound(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// What a Win32 call writes into a buffer it is given the size of (GetCurrentDirectoryW,
// GetTempPathW and the like): `call(buffer, size)` gives the length written, the size needed when
// the buffer is too small, or 0 on failure. Trailing separators are removed (a root keeps its own).
// On failure sets `error` (cleared on success) and returns "".
template <typename Call>
Text FolderFromCall(Call call, std::error_code& error) {
  error.clear();
  std::wstring buffer(MAX_PATH + 1, L'\0');
  for (;;) {
    const auto length = static_cast<std::size_t>(call(buffer.data(), static_cast<DWORD>(buffer.size())));
    if (length == 0) {
      error = LastErrorCode();
      return {};
    }
    if (length < buffer.size()) {
      buffer.resize(length);
      return WithoutTrailingSeparators(Narrow(buffer));
    }
    buffer.resize(length + 1);
  }
}

// name appended to a long folder path with one "\" between; fails as Widen does.
std::wstring JoinLong(const std::wstring& folder, const Text& name, std::error_code& error);

inline HANDLE NativeOf(const Handle& handle) { return reinterpret_cast<HANDLE>(handle.Native()); }

// The attributes of the item itself (a link is not followed); false when nothing is there
// (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND). Any other failure is set in `error` (cleared
// otherwise).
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

// Marks the open item for deletion (it goes at its last handle's close); returns the failure. The
// handle needs DELETE access, and a read-only file must lose that attribute first.
std::error_code DeleteByHandle(const Handle& item);

// Renames the open file to `target` in one step, replacing what is there (a link as itself); the
// handle needs DELETE access. False, with the system's last error set, on failure.
bool RenameOver(const Handle& file, const std::wstring& target);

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
// Every entry of the folder but "." and "..", sorted by name (byte order). On failure sets
// `error` (cleared on success) and returns none.
std::vector<ListedEntry> ListFolder(const std::wstring& long_folder, std::error_code& error);

// Reads up to `size` bytes (at most 1 GiB) in one read, at the file's current position or from
// `offset` on when one is given; returns how many came, 0 at the end of the file and on failure,
// which sets `error` (cleared on success).
std::size_t ReadAt(HANDLE file, void* data, std::size_t size, std::optional<std::int64_t> offset,
                   std::error_code& error);

// Writes all `size` bytes at the file's current position, or from `offset` on when one is given,
// in pieces of up to 1 GiB (a write that takes none of its piece is ERROR_WRITE_FAULT); returns
// the failure.
std::error_code WriteAll(HANDLE file, const void* data, std::size_t size,
                         std::optional<std::int64_t> offset = std::nullopt);

// A fresh name for a temporary file of the layer (see IsTemporaryName); CREATE_NEW settles ties.
Text TemporaryCandidate();

}  // namespace files::windows
