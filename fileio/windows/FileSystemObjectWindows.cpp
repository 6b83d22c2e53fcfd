// Windows only: the file-system object on the wide Win32 calls, its File, Folder and text-stream
// objects, and deleting, copying and moving trees.
//
// Windows decisions, held by every member:
// - Paths are UTF-8 text, turned into UTF-16 long paths ("\\?\") at each call (LongPath), so any
//   name and any length works. A File or Folder object holds the full path (FullPath).
// - A file is anything that is not a folder, or a link to one; a folder is a folder or a link to
//   one (as the platform's own object sees them).
// - Read-only is FILE_ATTRIBUTE_READONLY, decided from the attribute in the layer before any open
//   (under Wine a process running as root could otherwise write a read-only file).
// - A reparse point (symbolic link, junction, mount point) is never followed in walks, copies or
//   deletions: each folder of a walk is held open as itself (HoldFolder), so it cannot be swapped
//   for a link while its entries are visited; a link is removed only as itself (RemoveFileItself,
//   RemoveFolderLink), and where the host cannot do that (Wine, for a host's link to a folder) the
//   deletion fails, checked before anything is removed. Inside a copied folder a link to a file is
//   copied as a link (COPY_FILE_COPY_SYMLINK); a link to a folder makes the copy fail.
// - Moves never replace (MoveFileExW without MOVEFILE_REPLACE_EXISTING); a file moves to another
//   drive by a copy, a folder does not move there.
// - A folder's SubFolders never include links to folders; Files and SubFolders are sorted by name.
#include <algorithm>

#include "fileio/PathText.h"
#include "fileio/windows/WindowsApi.h"
#include "fileio/windows/WindowsFileSystemObject.h"

namespace fileio::windows {

std::int32_t AttributesOf(const Text& path) {
  DWORD attributes = 0;
  if (!OwnAttributes(LongPath(path), attributes)) ThrowError(ERROR_FILE_NOT_FOUND);
  return static_cast<std::int32_t>(attributes);
}

namespace {

// What a path names, a link followed: 0 nothing, else its attributes' kind.
enum class Kind { Nothing, File, Folder };

Kind KindOf(const Text& path) {
  try {
    if (path.empty()) return Kind::Nothing;
    std::wstring long_path = LongPath(path);
    DWORD attributes = 0;
    if (!OwnAttributes(long_path, attributes)) return Kind::Nothing;
    if (IsLink(attributes) && !TargetAttributes(long_path, attributes)) return Kind::Nothing;  // leads nowhere
    return IsFolder(attributes) ? Kind::Folder : Kind::File;
  } catch (const PlatformError&) {
    return Kind::Nothing;
  }
}

// Clears the read-only attribute, so that the item can be removed or replaced.
void MakeWritable(const std::wstring& path, DWORD attributes) {
  if (IsReadOnlyItem(attributes) && !::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    ThrowLastError();
  }
}

// Removes one item as itself: a link (to a file or a folder), a file, or an empty folder.
void RemoveItself(const std::wstring& path, DWORD attributes, bool force) {
  if (!IsFolder(attributes)) {
    RemoveFileItself(path, attributes, force);
  } else if (IsLink(attributes)) {
    RemoveFolderLink(path);
  } else {
    if (force) MakeWritable(path, attributes);
    if (!::RemoveDirectoryW(path.c_str())) ThrowLastError();
  }
}

// Fails, before anything is removed, when something in the tree is read-only (unless force), or
// is a link to a folder that cannot be removed as itself.
void CheckRemovable(const std::wstring& path, DWORD attributes, bool force) {
  if (!force && IsReadOnlyItem(attributes) && !IsLink(attributes)) ThrowError(ERROR_ACCESS_DENIED);
  if (IsFolder(attributes) && IsLink(attributes) && !FolderLinkRemovable(path)) ThrowError(ERROR_NOT_SUPPORTED);
  if (!IsFolder(attributes) || IsLink(attributes)) return;
  std::error_code error;
  Handle held = HoldFolder(path, /*follow=*/false, error);
  if (error) ThrowError(static_cast<DWORD>(error.value()));
  for (const auto& entry : ListFolder(path)) CheckRemovable(JoinLong(path, entry.name), entry.attributes, force);
}

void RemoveTree(const std::wstring& path, DWORD attributes, bool force) {
  if (IsFolder(attributes) && !IsLink(attributes)) {
    std::error_code error;
    Handle held = HoldFolder(path, /*follow=*/false, error);
    if (error) ThrowError(static_cast<DWORD>(error.value()));
    for (const auto& entry : ListFolder(path)) RemoveTree(JoinLong(path, entry.name), entry.attributes, force);
  }
  RemoveItself(path, attributes, force);
}

// Where a copy or move goes: a destination that ends in a separator is the folder to put the
// source in, under the source's own name.
Text TargetPath(const Text& source, const Text& destination) {
  if (destination.empty() || !IsSeparator(destination.back())) return destination;
  return destination + LastComponent(WithoutTrailingSeparator(source));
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
  Handle owner(reinterpret_cast<std::intptr_t>(item));
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(item, &information)) return false;
  key = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
  return true;
}

// Makes room for a new item at `path`: an item there stays, and the call fails, with overwrite
// false and when it is a folder, a read-only file or the source itself; otherwise it is removed
// (a link as itself).
void ClearPlace(const std::wstring& path, bool overwrite, const std::wstring* source) {
  DWORD attributes = 0;
  if (!OwnAttributes(path, attributes)) return;
  if (!overwrite) ThrowError(ERROR_FILE_EXISTS);
  if (IsFolder(attributes) && !IsLink(attributes)) ThrowError(ERROR_ACCESS_DENIED);
  FileKey there{}, named{};
  if (source != nullptr && KeyOf(path, false, there) && KeyOf(*source, true, named) && there == named) {
    ThrowError(ERROR_INVALID_PARAMETER);
  }
  if (IsReadOnlyItem(attributes) && !IsLink(attributes)) ThrowError(ERROR_ACCESS_DENIED);
  RemoveItself(path, attributes, false);
}

// Copies the content of a file (a link followed) to a new file; a failed copy leaves none.
void CopyContent(const std::wstring& from, const std::wstring& to, DWORD flags) {
  if (!::CopyFileExW(from.c_str(), to.c_str(), nullptr, nullptr, nullptr, COPY_FILE_FAIL_IF_EXISTS | flags)) {
    DWORD code = ::GetLastError();
    ::DeleteFileW(to.c_str());
    ThrowError(code);
  }
}

// Copies the entry at `from` (of attributes `attributes`) to `to`; inside a folder, links are
// copied as links (a link to a folder cannot be, so it makes the copy fail, never entered).
void CopyEntry(const std::wstring& from, DWORD attributes, const std::wstring& to, bool overwrite, bool top) {
  if (IsLink(attributes) && !top) {
    if (IsFolder(attributes)) ThrowError(ERROR_NOT_SUPPORTED);
    ClearPlace(to, overwrite, nullptr);
    CopyContent(from, to, COPY_FILE_COPY_SYMLINK);
    return;
  }
  if (!IsFolder(attributes)) {
    ClearPlace(to, overwrite, &from);
    CopyContent(from, to, 0);
    return;
  }
  std::error_code error;
  Handle held = HoldFolder(from, /*follow=*/top, error);
  if (error) ThrowError(static_cast<DWORD>(error.value()));
  DWORD there = 0;
  if (OwnAttributes(to, there)) {
    if (!overwrite) ThrowError(ERROR_ALREADY_EXISTS);
    if (!IsFolder(there) || IsLink(there)) {
      ClearPlace(to, overwrite, nullptr);
      if (!::CreateDirectoryW(to.c_str(), nullptr)) ThrowLastError();
    } else if (IsReadOnlyItem(there)) {
      ThrowError(ERROR_ACCESS_DENIED);
    }
  } else if (!::CreateDirectoryW(to.c_str(), nullptr)) {
    ThrowLastError();
  }
  for (const auto& entry : ListFolder(from)) {
    CopyEntry(JoinLong(from, entry.name), entry.attributes, JoinLong(to, entry.name), overwrite, false);
  }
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

void MoveItem(const Text& source, const Text& destination) {
  std::wstring from = LongPath(source), to = LongPath(TargetPath(source, destination));
  // Without MOVEFILE_REPLACE_EXISTING nothing at the destination is ever replaced.
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED)) ThrowLastError();
}

}  // namespace

Text WindowsFolder::Name() const { return LastComponent(WithoutTrailingSeparator(path_)); }

std::vector<FilePtr> WindowsFolder::Files() const {
  std::vector<FilePtr> files;
  for (auto& name : ListFolderContents(path_).files) {
    auto path = JoinPath(path_, name);
    files.push_back(std::make_shared<WindowsFile>(std::move(name), std::move(path)));
  }
  return files;
}

std::vector<FolderPtr> WindowsFolder::SubFolders() const {
  std::vector<FolderPtr> folders;
  for (auto& name : ListFolderContents(path_).folders)
    folders.push_back(std::make_shared<WindowsFolder>(JoinPath(path_, name)));
  return folders;
}

WindowsTextStream::~WindowsTextStream() {
  if (handle_ != Handle::kNone) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void WindowsTextStream::Close() {
  if (handle_ == Handle::kNone) return;
  HANDLE handle = reinterpret_cast<HANDLE>(std::exchange(handle_, Handle::kNone));
  if (!::CloseHandle(handle)) ThrowLastError();
}

bool WindowsFileSystemObject::FileExists(const Text& path) { return KindOf(path) == Kind::File; }
bool WindowsFileSystemObject::FolderExists(const Text& path) { return KindOf(path) == Kind::Folder; }

void WindowsFileSystemObject::DeleteFile(const Text& path, bool force) {
  std::wstring long_path = LongPath(path);
  DWORD attributes = 0;
  if (!OwnAttributes(long_path, attributes)) ThrowError(ERROR_FILE_NOT_FOUND);
  if (IsFolder(attributes)) ThrowError(ERROR_ACCESS_DENIED);
  if (IsReadOnlyItem(attributes) && !IsLink(attributes) && !force) ThrowError(ERROR_ACCESS_DENIED);
  RemoveItself(long_path, attributes, force);
}

TextStreamPtr WindowsFileSystemObject::CreateTextFile(const Text& path, bool overwrite, bool /*unicode*/) {
  std::wstring long_path = LongPath(path);
  DWORD attributes = 0;
  bool exists = TargetAttributes(long_path, attributes);
  if (exists) {
    if (!overwrite) ThrowError(ERROR_FILE_EXISTS);
    if (IsFolder(attributes) || IsReadOnlyItem(attributes)) ThrowError(ERROR_ACCESS_DENIED);
  }
  // An existing file keeps its attributes (CREATE_ALWAYS would refuse a hidden one).
  HANDLE file = ::CreateFileW(long_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              exists ? TRUNCATE_EXISTING : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) ThrowLastError();
  return std::make_shared<WindowsTextStream>(reinterpret_cast<std::intptr_t>(file));
}

FolderPtr WindowsFileSystemObject::CreateFolder(const Text& path) {
  if (!::CreateDirectoryW(LongPath(path).c_str(), nullptr)) ThrowLastError();
  return std::make_shared<WindowsFolder>(GetAbsolutePathName(path));
}

FolderPtr WindowsFileSystemObject::GetFolder(const Text& path) {
  if (!FolderExists(path)) ThrowError(ERROR_PATH_NOT_FOUND);
  return std::make_shared<WindowsFolder>(GetAbsolutePathName(path));
}

void WindowsFileSystemObject::DeleteFolder(const Text& path, bool force) {
  std::wstring long_path = LongPath(path);
  DWORD attributes = 0;
  if (!OwnAttributes(long_path, attributes)) ThrowError(ERROR_PATH_NOT_FOUND);
  if (IsLink(attributes)) {
    // A link to a folder goes itself; what it names stays.
    if (!FolderExists(path)) ThrowError(ERROR_DIRECTORY);
    RemoveItself(long_path, attributes, force);
    return;
  }
  if (!IsFolder(attributes)) ThrowError(ERROR_DIRECTORY);
  // The root of a drive or share can be emptied but never removed: refused before anything goes.
  if (RootLength(Narrow(long_path)) >= Narrow(long_path).size()) ThrowError(ERROR_ACCESS_DENIED);
  CheckRemovable(long_path, attributes, force);
  RemoveTree(long_path, attributes, force);
}

void WindowsFileSystemObject::CopyFile(const Text& source, const Text& destination, bool overwrite) {
  std::wstring from = LongPath(source);
  DWORD attributes = 0;
  if (!TargetAttributes(from, attributes)) ThrowError(ERROR_FILE_NOT_FOUND);
  if (IsFolder(attributes)) ThrowError(ERROR_ACCESS_DENIED);
  std::wstring to = LongPath(TargetPath(source, destination));
  ClearPlace(to, overwrite, &from);
  CopyContent(from, to, 0);
}

void WindowsFileSystemObject::CopyFolder(const Text& source, const Text& destination, bool overwrite) {
  std::wstring from = LongPath(source);
  DWORD attributes = 0;
  if (!TargetAttributes(from, attributes) || !IsFolder(attributes)) ThrowError(ERROR_PATH_NOT_FOUND);
  std::wstring to = LongPath(TargetPath(source, destination));
  FileKey there{}, named{};
  if (IsWithin(to, from) || (KeyOf(to, true, there) && KeyOf(from, true, named) && there == named)) {
    ThrowError(ERROR_INVALID_PARAMETER);
  }
  CopyEntry(from, attributes, to, overwrite, /*top=*/true);
}

void WindowsFileSystemObject::MoveFile(const Text& source, const Text& destination) {
  if (!FileExists(source)) ThrowError(FolderExists(source) ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
  MoveItem(source, destination);
}

void WindowsFileSystemObject::MoveFolder(const Text& source, const Text& destination) {
  if (!FolderExists(source)) ThrowError(FileExists(source) ? ERROR_DIRECTORY : ERROR_PATH_NOT_FOUND);
  MoveItem(source, destination);
}

FilePtr WindowsFileSystemObject::GetFile(const Text& path) {
  if (!FileExists(path)) ThrowError(FolderExists(path) ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
  Text full_path = GetAbsolutePathName(path);
  Text name = LastComponent(full_path);
  return std::make_shared<WindowsFile>(std::move(name), std::move(full_path));
}

bool WindowsFileSystemObject::NamesSameFile(const Text& source, const Text& destination) {
  try {
    FileKey named{}, there{};
    return KeyOf(LongPath(source), true, named) && KeyOf(LongPath(destination), false, there) && named == there;
  } catch (const PlatformError&) {
    return false;
  }
}

}  // namespace fileio::windows

namespace fileio {

std::shared_ptr<FileSystemObject> CreateFileSystemObject() {
  return std::make_shared<windows::WindowsFileSystemObject>();
}

}  // namespace fileio
