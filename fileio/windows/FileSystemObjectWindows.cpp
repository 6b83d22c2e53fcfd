// Windows only: the primitives of the file-system object (FileSystemHost.h) on the wide Win32
// calls: the error numbers, deleting, creating a text file, copying and moving files and trees, the
// same-file test.
//
// Windows decisions, held by every member:
// - Paths are UTF-8 text, turned into UTF-16 long paths ("\\?\") at each call (LongPath), so any
//   name and any length works. A File or Folder object holds the full path (FullPath).
// - A file is anything that is not a folder, or a link to one; a folder is a folder or a link to
//   one (as the platform's own object sees them, and files::StatusOfPath tells them: KindOf).
// - Read-only is FILE_ATTRIBUTE_READONLY, decided from the attribute in the layer before any open
//   (under Wine a process running as root could otherwise write a read-only file).
// - A reparse point (symbolic link, junction, mount point) is never followed in walks, copies or
//   deletions: each folder of a walk is held open as itself (HoldFolder), so it cannot be swapped
//   for a link while its entries are visited; a link is removed only as itself (RemoveFileItself,
//   RemoveFolderLink), and where the host cannot do that (Wine, for a host's link to a folder) the
//   deletion fails, checked before anything is removed. Trees are walked without recursion
//   (TreeWalk.h), so no depth exhausts the stack. Inside a copied folder a link to a file is
//   copied as a link (COPY_FILE_COPY_SYMLINK); a link to a folder makes the copy fail.
// - Moves never replace (MoveFileExW without MOVEFILE_REPLACE_EXISTING); a file moves to another
//   drive by a copy (with its times and attributes, as CopyFile gives them) and the removal of the
//   source as itself, a read-only one too, as a rename would move it; where the source cannot be
//   removed, the copy goes again and the move fails, so that a file is moved or not, never in both
//   places. A folder does not move to another drive.
// - A folder's SubFolders never include links to folders; Files and SubFolders are sorted by name.
#include <algorithm>
#include <optional>
#include <vector>

#include "fileio/FileSystemHost.h"
#include "fileio/TreeWalk.h"
#include "fileio/windows/HostHelpers.h"
#include "files/PathText.h"

namespace fileio::windows {

namespace {

// Clears the read-only attribute, so that the item can be removed or replaced; returns the failure.
std::error_code MakeWritable(const std::wstring& path, DWORD attributes) {
  if (IsReadOnlyItem(attributes) && !::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    return LastErrorCode();
  }
  return {};
}

// Removes one item as itself: a link (to a file or a folder), a file, or an empty folder. An
// empty folder already gone counts as removed. Returns the failure.
std::error_code RemoveItself(const std::wstring& path, DWORD attributes, bool force) {
  if (!IsFolder(attributes)) return RemoveFileItself(path, attributes, force);
  if (IsLink(attributes)) return RemoveFolderLink(path);
  if (force) {
    if (std::error_code error = MakeWritable(path, attributes)) return error;
  }
  if (::RemoveDirectoryW(path.c_str())) return {};
  const DWORD code = ::GetLastError();
  return IsNotFound(code) ? std::error_code() : ErrorCodeOf(code);
}

// One folder of a tree walk (see TreeWalk.h): its long path and attributes, held open as itself
// so that it cannot be swapped for a link while it is walked, its entries as listed and the next
// one to visit. A copy also has the path it is copied to.
struct Level {
  files::Handle held;
  std::wstring path;
  DWORD attributes = 0;
  std::vector<ListedEntry> entries;
  std::size_t next = 0;
  std::wstring to;

  bool HasNext() const { return next < entries.size(); }
  const ListedEntry& TakeNext() { return entries[next++]; }
};

// No level, with `error` set to the Win32 error `code`: a walk's step that fails.
std::optional<Level> Failed(DWORD code, std::error_code& error) {
  error = ErrorCodeOf(code);
  return std::nullopt;
}

// Holds and lists the folder at `path`, as a level of a walk; with `if_there`, nothing when it is
// gone (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND). On failure sets `error` and returns nothing.
std::optional<Level> OpenLevel(const std::wstring& path, DWORD attributes, bool follow, bool if_there,
                               std::error_code& error) {
  Level level;
  level.held = HoldFolder(path, follow, error);
  if (error) {
    if (if_there && IsNotFound(static_cast<DWORD>(error.value()))) error.clear();
    return std::nullopt;
  }
  level.path = path;
  level.attributes = attributes;
  level.entries = ListFolder(path, error);
  if (error) return std::nullopt;
  return level;
}

// A folder that is walked into: a folder, never a link to one.
bool IsRealFolder(DWORD attributes) { return IsFolder(attributes) && !IsLink(attributes); }

// Fails, before anything is removed, when something in the tree is read-only (unless force), or
// is a link to a folder that cannot be removed as itself. Returns the failure.
std::error_code CheckRemovable(const std::wstring& path, DWORD attributes, bool force) {
  auto check = [force](const std::wstring& item, DWORD item_attributes,
                       std::error_code& error) -> std::optional<Level> {
    if (!force && IsReadOnlyItem(item_attributes) && !IsLink(item_attributes)) {
      return Failed(ERROR_ACCESS_DENIED, error);
    }
    if (IsFolder(item_attributes) && IsLink(item_attributes) && !FolderLinkRemovable(item)) {
      return Failed(ERROR_NOT_SUPPORTED, error);
    }
    if (!IsRealFolder(item_attributes)) return std::nullopt;
    return OpenLevel(item, item_attributes, /*follow=*/false, /*if_there=*/true, error);
  };
  std::error_code error;
  std::optional<Level> top = check(path, attributes, error);
  if (!top) return error;
  return WalkDepthFirst(std::move(*top), [&check](Level& level, std::error_code& error) -> std::optional<Level> {
    const ListedEntry& entry = level.TakeNext();
    std::wstring item = JoinLong(level.path, entry.name, error);
    if (error) return std::nullopt;
    return check(item, entry.attributes, error);
  });
}

// Removes the item at `path` with everything in it, links as themselves, each folder once it is
// empty. A folder gone before the walk reaches it counts as removed, as does a file (its removal
// renames a file of ours over its name, which needs nothing there). Returns the failure.
std::error_code RemoveTree(const std::wstring& path, DWORD attributes, bool force) {
  auto remove = [force](const std::wstring& item, DWORD item_attributes,
                        std::error_code& error) -> std::optional<Level> {
    if (IsRealFolder(item_attributes)) {
      return OpenLevel(item, item_attributes, /*follow=*/false, /*if_there=*/true, error);
    }
    error = RemoveItself(item, item_attributes, force);
    return std::nullopt;
  };
  std::error_code error;
  std::optional<Level> top = remove(path, attributes, error);
  if (!top) return error;
  return WalkDepthFirst(
      std::move(*top),
      [&remove](Level& level, std::error_code& error) -> std::optional<Level> {
        const ListedEntry& entry = level.TakeNext();
        std::wstring item = JoinLong(level.path, entry.name, error);
        if (error) return std::nullopt;
        return remove(item, entry.attributes, error);
      },
      [force](Level& emptied, std::vector<Level>&, std::error_code& error) {
        emptied.held = files::Handle();  // an open handle would keep the folder from going
        error = RemoveItself(emptied.path, emptied.attributes, force);
      });
}

struct FileKey {
  DWORD volume;
  DWORD high, low;
  bool operator==(const FileKey&) const = default;
};

// The identity of the item (with follow, of what a link names); false when it cannot be opened.
bool KeyOf(const std::wstring& path, bool follow, FileKey& key) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE item =
      ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, flags, nullptr);
  if (item == INVALID_HANDLE_VALUE) return false;
  files::Handle owner(reinterpret_cast<std::intptr_t>(item));
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(item, &information)) return false;
  key = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
  return true;
}

// Makes room for a new item at `path`: an item there stays, and the call fails, with overwrite
// false and when it is a folder, a read-only file or the source itself; otherwise it is removed
// (a link as itself). Returns the failure.
std::error_code ClearPlace(const std::wstring& path, bool overwrite, const std::wstring* source) {
  DWORD attributes = 0;
  std::error_code error;
  if (!OwnAttributes(path, attributes, error)) return error;
  if (!overwrite) return ErrorCodeOf(ERROR_FILE_EXISTS);
  if (IsFolder(attributes) && !IsLink(attributes)) return ErrorCodeOf(ERROR_ACCESS_DENIED);
  FileKey there{}, named{};
  if (source != nullptr && KeyOf(path, false, there) && KeyOf(*source, true, named) && there == named) {
    return ErrorCodeOf(ERROR_INVALID_PARAMETER);
  }
  if (IsReadOnlyItem(attributes) && !IsLink(attributes)) return ErrorCodeOf(ERROR_ACCESS_DENIED);
  return RemoveItself(path, attributes, false);
}

// Copies the content of a file (a link followed) to a new file; a failed copy leaves none.
// Returns the failure.
std::error_code CopyContent(const std::wstring& from, const std::wstring& to, DWORD flags) {
  if (::CopyFileExW(from.c_str(), to.c_str(), nullptr, nullptr, nullptr, COPY_FILE_FAIL_IF_EXISTS | flags)) return {};
  const DWORD code = ::GetLastError();
  ::DeleteFileW(to.c_str());
  return ErrorCodeOf(code);
}

// Copies the entry at `from` (of attributes `attributes`) to `to`, but for a folder's contents:
// of a folder, the folder to copy into is made (or an existing one merged into) and the level to
// walk returned. Inside a folder, links are copied as links (a link to a folder cannot be, so it
// makes the copy fail, never entered). On failure sets `error` and returns nothing.
std::optional<Level> CopyOne(const std::wstring& from, DWORD attributes, const std::wstring& to, bool overwrite,
                             bool top, std::error_code& error) {
  if (IsLink(attributes) && !top) {
    if (IsFolder(attributes)) return Failed(ERROR_NOT_SUPPORTED, error);
    if (!(error = ClearPlace(to, overwrite, nullptr))) error = CopyContent(from, to, COPY_FILE_COPY_SYMLINK);
    return std::nullopt;
  }
  if (!IsFolder(attributes)) {
    if (!(error = ClearPlace(to, overwrite, &from))) error = CopyContent(from, to, 0);
    return std::nullopt;
  }
  std::optional<Level> level = OpenLevel(from, attributes, /*follow=*/top, /*if_there=*/false, error);
  if (!level) return std::nullopt;
  DWORD there = 0;
  if (OwnAttributes(to, there, error)) {
    if (!overwrite) return Failed(ERROR_ALREADY_EXISTS, error);
    if (!IsRealFolder(there)) {
      if ((error = ClearPlace(to, overwrite, nullptr))) return std::nullopt;
      if (!::CreateDirectoryW(to.c_str(), nullptr)) return Failed(::GetLastError(), error);
    } else if (IsReadOnlyItem(there)) {
      return Failed(ERROR_ACCESS_DENIED, error);
    }
  } else if (error) {
    return std::nullopt;
  } else if (!::CreateDirectoryW(to.c_str(), nullptr)) {
    return Failed(::GetLastError(), error);
  }
  level->to = to;
  return level;
}

// Copies the folder at `from` with everything in it to `to`, folders before their contents.
// Returns the failure.
std::error_code CopyTree(const std::wstring& from, DWORD attributes, const std::wstring& to, bool overwrite) {
  std::error_code error;
  std::optional<Level> top = CopyOne(from, attributes, to, overwrite, /*top=*/true, error);
  if (!top) return error;
  return WalkDepthFirst(std::move(*top), [overwrite](Level& level, std::error_code& error) -> std::optional<Level> {
    const ListedEntry& entry = level.TakeNext();
    std::wstring item = JoinLong(level.path, entry.name, error);
    if (error) return std::nullopt;
    std::wstring copy = JoinLong(level.to, entry.name, error);
    if (error) return std::nullopt;
    return CopyOne(item, entry.attributes, copy, overwrite, /*top=*/false, error);
  });
}

// True when `inner` is `outer` or lies inside it (the text of the two long paths, without regard
// to case, as the file systems of Windows compare names).
bool IsWithin(const std::wstring& inner, const std::wstring& outer) {
  auto lower = [](std::wstring text) {
    if (!text.empty()) ::CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    while (text.size() > 1 && text.back() == L'\\') text.pop_back();
    return text;
  };
  std::wstring a = lower(inner), b = lower(outer);
  return a == b || (a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == L'\\');
}

}  // namespace
}  // namespace fileio::windows

namespace fileio::host {

using namespace windows;

int ErrorNumber(std::errc error, Sought sought) {
  switch (error) {
    case std::errc::no_such_file_or_directory:
      return sought == Sought::File     ? ERROR_FILE_NOT_FOUND
             : sought == Sought::Folder ? ERROR_PATH_NOT_FOUND
                                        : ERROR_INVALID_DRIVE;
    case std::errc::is_a_directory: return ERROR_ACCESS_DENIED;
    case std::errc::not_a_directory: return ERROR_DIRECTORY;
    default: return ERROR_INVALID_PARAMETER;
  }
}

std::error_code DeleteFile(const Text& path, bool force) {
  std::error_code error;
  std::wstring long_path = LongPath(path, error);
  DWORD attributes = 0;
  if (error || !OwnAttributes(long_path, attributes, error)) return error ? error : ErrorCodeOf(ERROR_FILE_NOT_FOUND);
  if (IsFolder(attributes)) return ErrorCodeOf(ERROR_ACCESS_DENIED);
  if (IsReadOnlyItem(attributes) && !IsLink(attributes) && !force) return ErrorCodeOf(ERROR_ACCESS_DENIED);
  return RemoveFileItself(long_path, attributes, force);
}

files::Handle CreateTextFile(const Text& path, bool overwrite, std::error_code& error) {
  std::wstring long_path = LongPath(path, error);
  if (error) return files::Handle();
  DWORD attributes = 0;
  bool exists = TargetAttributes(long_path, attributes);
  if (exists && !overwrite) error = ErrorCodeOf(ERROR_FILE_EXISTS);
  else if (exists && (IsFolder(attributes) || IsReadOnlyItem(attributes))) error = ErrorCodeOf(ERROR_ACCESS_DENIED);
  if (error) return files::Handle();
  // An existing file keeps its attributes (CREATE_ALWAYS would refuse a hidden one).
  HANDLE file = ::CreateFileW(long_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              exists ? TRUNCATE_EXISTING : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = LastErrorCode();
    return files::Handle();
  }
  return files::Handle(reinterpret_cast<std::intptr_t>(file));
}

std::error_code DeleteFolder(const Text& path, bool force) {
  std::error_code error;
  std::wstring long_path = LongPath(path, error);
  if (error) return error;
  DWORD attributes = 0;
  if (!OwnAttributes(long_path, attributes, error)) return error ? error : ErrorCodeOf(ERROR_PATH_NOT_FOUND);
  if (IsLink(attributes)) {
    // A link to a folder goes itself; what it names stays.
    if (KindOf(path) != ItemKind::Folder) return ErrorCodeOf(ERROR_DIRECTORY);
    return RemoveItself(long_path, attributes, force);
  }
  if (!IsFolder(attributes)) return ErrorCodeOf(ERROR_DIRECTORY);
  // The root of a drive or share can be emptied but never removed: refused before anything goes.
  if (files::RootLength(Narrow(long_path)) >= Narrow(long_path).size()) return ErrorCodeOf(ERROR_ACCESS_DENIED);
  if ((error = CheckRemovable(long_path, attributes, force))) return error;
  return RemoveTree(long_path, attributes, force);
}

std::error_code CopyFile(const Text& source, const Text& target, bool overwrite) {
  std::error_code error;
  std::wstring from = LongPath(source, error);
  if (error) return error;
  DWORD attributes = 0;
  if (!TargetAttributes(from, attributes)) return ErrorCodeOf(ERROR_FILE_NOT_FOUND);
  if (IsFolder(attributes)) return ErrorCodeOf(ERROR_ACCESS_DENIED);
  std::wstring to = LongPath(target, error);
  if (error) return error;
  if ((error = ClearPlace(to, overwrite, &from))) return error;
  return CopyContent(from, to, 0);
}

std::error_code CopyFolder(const Text& source, const Text& target, bool overwrite) {
  std::error_code error;
  std::wstring from = LongPath(source, error);
  if (error) return error;
  DWORD attributes = 0;
  if (!TargetAttributes(from, attributes) || !IsFolder(attributes)) return ErrorCodeOf(ERROR_PATH_NOT_FOUND);
  std::wstring to = LongPath(target, error);
  if (error) return error;
  FileKey there{}, named{};
  if (IsWithin(to, from) || (KeyOf(to, true, there) && KeyOf(from, true, named) && there == named)) {
    return ErrorCodeOf(ERROR_INVALID_PARAMETER);
  }
  return CopyTree(from, attributes, to, overwrite);
}

std::error_code MoveItem(const Text& source, const Text& target) {
  std::error_code error;
  std::wstring from = LongPath(source, error);
  if (error) return error;
  std::wstring to = LongPath(target, error);
  if (error) return error;
  // Without MOVEFILE_REPLACE_EXISTING nothing at the destination is ever replaced.
  if (::MoveFileExW(from.c_str(), to.c_str(), 0)) return {};
  const DWORD code = ::GetLastError();
  DWORD attributes = 0;
  if (code != ERROR_NOT_SAME_DEVICE) return ErrorCodeOf(code);
  if (!OwnAttributes(from, attributes, error)) return error ? error : ErrorCodeOf(code);
  if (IsFolder(attributes)) return ErrorCodeOf(code);
  // MOVEFILE_COPY_ALLOWED would report a source it could not delete as moved (Windows), or leave
  // the copy (Wine): the copy and the removal are made here, so that either can be taken back.
  if ((error = CopyContent(from, to, IsLink(attributes) ? COPY_FILE_COPY_SYMLINK : 0))) return error;
  if ((error = RemoveFileItself(from, attributes, /*force=*/true))) {
    DWORD copied = 0;
    std::error_code ignored;  // what the move failed of is reported, not this
    if (OwnAttributes(to, copied, ignored)) (void)RemoveFileItself(to, copied, /*force=*/true);
  }
  return error;
}

bool NamesSameFile(const Text& source, const Text& destination) {
  std::error_code source_error, destination_error;
  const std::wstring from = LongPath(source, source_error), to = LongPath(destination, destination_error);
  FileKey named{}, there{};
  return !source_error && !destination_error && KeyOf(from, true, named) && KeyOf(to, false, there) && named == there;
}

}  // namespace fileio::host
