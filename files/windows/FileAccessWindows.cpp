// Windows only: the lower file API of FileAccess.h on the wide Win32 calls.
//
// "Relative to the open folder" holds through held handles: every folder is opened as itself
// (FILE_FLAG_OPEN_REPARSE_POINT, a reparse point refused) and held open without FILE_SHARE_DELETE,
// so while it is held it can be neither renamed nor removed nor replaced by a link, and Windows
// refuses to rename a folder above an open one as well. A member reaches a name below a folder by
// the folder's full path ("\\?\" form, so no length limit), which keeps naming that folder while
// it is held: for the first folder the path its handle reports (so a link named there is followed
// once, when it is opened), for each subfolder its parent's path and its name. Links and
// junctions below the first folder are listed as Other and never entered.
//
// The output is a CREATE_NEW temporary file in the output's folder under a dot-name, opened without
// FILE_SHARE_DELETE and held from its creation until it has been renamed over the output through
// the same handle (FileRenameInfo) or marked for deletion: while a run lives, no one else can open
// its temporary file for deletion, so one that can be opened so was left by a run that was killed
// (RemoveLeftover). A read-only file at the output is refused before the rename (Windows would
// refuse the replace itself; Wine would not). The temporary file takes the source's read-only
// attribute, set on the open file so that the writes still go through.
#include <algorithm>
#include <cstdio>
#include <random>

#include "files/windows/FilePrimitives.h"

namespace files {

using windows::ErrorCodeOf;
using windows::LastErrorCode;
using windows::NativeOf;

Handle& Handle::operator=(Handle&& other) noexcept {
  if (this != &other) {
    Close();
    native_ = other.Release();
  }
  return *this;
}

std::intptr_t Handle::Release() noexcept { return std::exchange(native_, kNone); }

std::error_code Handle::Close() noexcept {
  if (native_ == kNone) return {};
  HANDLE handle = reinterpret_cast<HANDLE>(std::exchange(native_, kNone));
  if (!::CloseHandle(handle)) return LastErrorCode();
  return {};
}

namespace {

constexpr char kPrefix[] = ".brenvoxa-";
constexpr char kSuffix[] = ".tmp";

// The path of an open folder as the host names it ("\\?\" form); "" when it cannot say (Wine
// cannot beyond 260 characters).
std::wstring FinalPath(HANDLE folder) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetFinalPathNameByHandleW(folder, path.data(), static_cast<DWORD>(path.size()),
                                               FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length + 1);
  }
}

// A folder member's name must be one component (else ERROR_INVALID_NAME).
std::error_code CheckName(const Text& name) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of("\\/") != Text::npos) {
    return ErrorCodeOf(ERROR_INVALID_NAME);
  }
  return {};
}

// The path of `name` in the folder at `folder_path` (a held folder's full path, UTF-8).
std::wstring MemberPath(const Text& folder_path, const Text& name, std::error_code& error) {
  if ((error = CheckName(name))) return {};
  std::wstring folder = windows::Widen(folder_path, error);
  if (error) return {};
  return windows::JoinLong(folder, name, error);
}

// The type of a listed entry: a link counts as a file when it names one; a link to a folder, or one
// that leads nowhere, is neither file nor folder, so a walk never leaves the tree through it.
EntryType TypeOf(const std::wstring& folder_path, const windows::ListedEntry& entry) {
  if (!windows::IsLink(entry.attributes))
    return windows::IsFolder(entry.attributes) ? EntryType::Folder : EntryType::File;
  if (windows::IsFolder(entry.attributes)) return EntryType::Other;
  std::error_code error;
  std::wstring path = windows::JoinLong(folder_path, entry.name, error);
  DWORD target = 0;
  return !error && windows::TargetAttributes(path, target) && !windows::IsFolder(target) ? EntryType::File
                                                                                         : EntryType::Other;
}

// `links`, where given, is set to the number of names the file has.
FileIdentity IdentityOf(HANDLE file, std::error_code& error, DWORD* links = nullptr) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(file, &information)) {
    error = LastErrorCode();
    return {};
  }
  FileIdentity identity;
  identity.device = information.dwVolumeSerialNumber;
  identity.node = static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
  identity.size =
      static_cast<std::int64_t>(static_cast<std::uint64_t>(information.nFileSizeHigh) << 32 | information.nFileSizeLow);
  identity.modified_nanoseconds =
      static_cast<std::int64_t>(static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32 |
                                information.ftLastWriteTime.dwLowDateTime) *
      100;
  // The change time, which SetFileTime cannot set back, is only in the basic information.
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    error = LastErrorCode();
    return {};
  }
  identity.changed_nanoseconds = basic.ChangeTime.QuadPart * 100;
  if (links != nullptr) *links = information.nNumberOfLinks;
  error.clear();
  return identity;
}

// Opens the entry at `path` itself (a reparse point is not followed, unless `follow`) with
// `access`; an empty handle, with `error` clear, when nothing stands there.
Handle OpenEntry(const std::wstring& path, DWORD access, std::error_code& error, bool follow = false) {
  error.clear();
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE file = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, flags, nullptr);
  if (file != INVALID_HANDLE_VALUE) return Handle(reinterpret_cast<std::intptr_t>(file));
  const DWORD code = ::GetLastError();
  if (!windows::IsNotFound(code)) error = ErrorCodeOf(code);
  return Handle();
}

// What stands at `name` in the folder at `folder_path`, for an output made from the file
// `source` (zero: not asked).
OutputState StateAt(const std::wstring& folder_path, const Text& name, const FileIdentity& source,
                    std::error_code& error) {
  // The longest name a Windows file system takes; some hosts under Wine answer "nothing there".
  constexpr std::size_t kLongestName = 255;
  const std::wstring wide_name = windows::Widen(name, error);
  if (error) return OutputState::Replaceable;
  if (wide_name.size() > kLongestName) return OutputState::NameTooLong;
  const std::wstring path = windows::JoinLong(folder_path, name, error);
  if (error) return OutputState::Replaceable;
  DWORD attributes = 0;
  if (!windows::OwnAttributes(path, attributes, error)) {
    if (error.value() == ERROR_FILENAME_EXCED_RANGE || error.value() == ERROR_INVALID_NAME) {
      error.clear();
      return OutputState::NameTooLong;
    }
    return OutputState::Replaceable;
  }
  if (windows::IsLink(attributes)) return OutputState::Replaceable;
  if (windows::IsFolder(attributes)) return OutputState::Folder;
  if (windows::IsReadOnlyItem(attributes)) return OutputState::ReadOnly;
  if (source.node != 0) {  // the source itself under another name (a hard link)?
    Handle entry = OpenEntry(path, FILE_READ_ATTRIBUTES, error);
    const FileIdentity identity = entry ? IdentityOf(NativeOf(entry), error) : FileIdentity{};
    if (error) return OutputState::Replaceable;
    if (entry && SameObject(identity, source)) return OutputState::Source;
  }
  return OutputState::Replaceable;
}

}  // namespace

namespace windows {

Text TemporaryCandidate() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  char name[32];
  std::snprintf(name, sizeof name, "%s%08lx%s", kPrefix, static_cast<unsigned long>(generator() & 0xffffffffUL),
                kSuffix);
  return name;
}

}  // namespace windows

bool IsTemporaryName(const Text& name) {
  const Text prefix = kPrefix, suffix = kSuffix;
  return name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

Text ErrorText(const std::error_code& error) {
  if (error.category() == std::system_category()) return ErrorMessage(error.value());
  return error.message();
}

OpenFolder OpenFolder::Open(const Text& path, std::error_code& error) {
  const std::wstring long_path = windows::LongPath(path, error);
  if (error) return OpenFolder();
  OpenFolder folder;
  folder.handle_ = windows::HoldFolder(long_path, /*follow=*/true, error);
  if (error) return OpenFolder();
  // A link named here is followed once: the folder is reached by its own path from now on.
  std::wstring final_path = FinalPath(NativeOf(folder.handle_));
  folder.path_ = windows::Narrow(final_path.empty() ? long_path : final_path);
  return folder;
}

OpenFolder OpenFolder::OpenSubfolder(const Text& name, std::error_code& error) const {
  const std::wstring long_path = MemberPath(path_, name, error);
  if (error) return OpenFolder();
  OpenFolder folder;
  folder.handle_ = windows::HoldFolder(long_path, /*follow=*/false, error);
  if (error) return OpenFolder();
  folder.path_ = windows::Narrow(long_path);
  return folder;
}

OpenFolder OpenFolder::OpenBeneath(const Text& relative, const FileIdentity& expected, std::error_code& error) const {
  // One name at a time, each refused where a link stands at it.
  OpenFolder folder;
  const OpenFolder* base = this;
  for (std::size_t start = 0; start <= relative.size();) {
    std::size_t end = relative.find('/', start);
    if (end == Text::npos) end = relative.size();
    folder = base->OpenSubfolder(relative.substr(start, end - start), error);
    if (error) return OpenFolder();
    base = &folder;
    start = end + 1;
  }
  const FileIdentity found = folder.Identity(error);
  if (error) return OpenFolder();
  if (!SameObject(found, expected)) {
    error = {ERROR_FILE_NOT_FOUND, std::system_category()};
    return OpenFolder();
  }
  return folder;
}

bool TakeOwnHandleTable() { return false; }  // a process has one table of handles

FolderListing OpenFolder::ListCompact(std::error_code& error) const {
  FolderListing entries;
  const std::wstring folder_path = windows::Widen(path_, error);
  if (error) return entries;
  for (auto& entry : windows::ListFolder(folder_path, error)) entries.Add(entry.name, TypeOf(folder_path, entry));
  entries.Sort();
  return entries;
}

OutputState OpenFolder::CheckOutput(const Text& name, const FileIdentity& source, std::error_code& error) const {
  if ((error = CheckName(name))) return OutputState::Replaceable;
  const std::wstring folder_path = windows::Widen(path_, error);
  if (error) return OutputState::Replaceable;
  return StateAt(folder_path, name, source, error);
}

bool OpenFolder::Writable(std::error_code& why) const {
  // A file made and gone again is the only sure test: the folder's attributes do not tell.
  std::wstring folder_path = windows::Widen(path_, why);
  if (why) return false;
  std::wstring probe = windows::JoinLong(folder_path, windows::TemporaryCandidate(), why);
  if (why) return false;
  HANDLE file = ::CreateFileW(probe.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    why = LastErrorCode();
    return false;
  }
  ::CloseHandle(file);
  return true;
}

FileIdentity OpenFolder::Identity(std::error_code& error) const { return IdentityOf(NativeOf(handle_), error); }

namespace {

// The status of the open item; `followed` when it was opened through any link at its name, so
// that it is what the name leads to and never counts as a link.
EntryStatus StatusOf(HANDLE file, std::error_code& error, bool followed = false) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(file, &information)) {
    error = LastErrorCode();
    return {};
  }
  EntryStatus entry;
  entry.exists = true;
  entry.link = !followed && windows::IsLink(information.dwFileAttributes);
  entry.type = entry.link                                        ? EntryType::Other
               : windows::IsFolder(information.dwFileAttributes) ? EntryType::Folder
                                                                 : EntryType::File;
  entry.read_only = entry.type == EntryType::File && windows::IsReadOnlyItem(information.dwFileAttributes);
  entry.identity = IdentityOf(file, error);
  if (error) return {};
  return entry;
}

// Takes the read-only attribute (and every other) off the open file, which may then be deleted.
bool ClearAttributes(HANDLE file) {
  FILE_BASIC_INFO basic{};  // times of 0 stay as they are
  basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
}

}  // namespace

EntryStatus OpenFolder::Status(const Text& name, std::error_code& error) const {
  const std::wstring path = MemberPath(path_, name, error);
  if (error) return {};
  Handle entry = OpenEntry(path, FILE_READ_ATTRIBUTES, error);
  return entry ? StatusOf(NativeOf(entry), error) : EntryStatus();
}

OpenFolder OpenFolder::MakeSubfolder(const Text& name, const OpenFolder& like, std::error_code& error) const {
  (void)like;  // a new folder takes the permissions its parent passes on
  const std::wstring path = MemberPath(path_, name, error);
  if (error) return OpenFolder();
  if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    error = LastErrorCode();
    return OpenFolder();
  }
  return OpenSubfolder(name, error);
}

Removal OpenFolder::RemoveFileIf(const Text& name, const FileIdentity& expected, Text& moved_to,
                                 std::error_code& error) const {
  (void)moved_to;  // nothing is ever moved here
  const std::wstring path = MemberPath(path_, name, error);
  if (error) return Removal::Failed;
  // Checked and marked for deletion through one handle: what is removed is what was checked.
  Handle entry = OpenEntry(path, DELETE | FILE_READ_ATTRIBUTES, error);
  if (error) return Removal::Failed;
  if (!entry) return Removal::Kept;
  EntryStatus now = StatusOf(NativeOf(entry), error);
  if (error) return Removal::Failed;
  if (now.link || now.type != EntryType::File || now.identity != expected) return Removal::Kept;
  error = windows::DeleteByHandle(entry);
  return error ? Removal::Failed : Removal::Removed;
}

bool OpenFolder::RemoveEmptySubfolder(const Text& name, std::error_code& error) const {
  const std::wstring path = MemberPath(path_, name, error);
  if (error) return false;
  Handle entry = OpenEntry(path, DELETE | FILE_READ_ATTRIBUTES, error);
  if (!entry) {
    if (!error) error = std::make_error_code(std::errc::no_such_file_or_directory);
    return false;
  }
  EntryStatus now = StatusOf(NativeOf(entry), error);
  if (error) return false;
  if (now.link || now.type != EntryType::Folder) {
    error = std::make_error_code(std::errc::not_a_directory);
    return false;
  }
  // The system refuses a folder that is not empty (ERROR_DIR_NOT_EMPTY).
  error = windows::DeleteByHandle(entry);
  return !error;
}

void OpenFolder::RemoveLeftover(const Text& name) const {
  std::error_code error;
  const std::wstring path = MemberPath(path_, name, error);
  if (error) return;
  // A live run's temporary file refuses this open (a sharing violation): it stays.
  Handle entry = OpenEntry(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, error);
  if (!entry) return;
  const EntryStatus now = StatusOf(NativeOf(entry), error);
  if (error || now.link || now.type != EntryType::File) return;
  if (now.read_only && !ClearAttributes(NativeOf(entry))) return;
  windows::DeleteByHandle(entry);
}

ReadStart OpenFolder::StartReading(const Text&) const { return ReadStart::CannotTell; }

// --- Paths as the caller names them

EntryStatus StatusOfPath(const Text& path, std::error_code& error) {
  const std::wstring long_path = windows::LongPath(path, error);
  if (error) {
    if (error.value() == ERROR_PATH_NOT_FOUND) error.clear();  // "" names nothing
    return {};
  }
  Handle entry = OpenEntry(long_path, FILE_READ_ATTRIBUTES, error, /*follow=*/true);
  if (entry) return StatusOf(NativeOf(entry), error, /*followed=*/true);
  // The system's own files in use (pagefile.sys, hiberfil.sys) refuse every open, even one for
  // their attributes alone; what the folder lists of them still says what they are. They are no
  // links, and no identity can be had of them.
  DWORD attributes = 0;
  std::error_code listed_error;
  if (error.value() != ERROR_SHARING_VIOLATION || !windows::OwnAttributes(long_path, attributes, listed_error) ||
      windows::IsLink(attributes)) {
    return {};
  }
  error.clear();
  EntryStatus status;
  status.exists = true;
  status.type = windows::IsFolder(attributes) ? EntryType::Folder : EntryType::File;
  status.read_only = status.type == EntryType::File && windows::IsReadOnlyItem(attributes);
  return status;
}

bool MakeFolder(const Text& path, std::error_code& error) {
  const std::wstring long_path = windows::LongPath(path, error);
  if (error) return false;
  if (!::CreateDirectoryW(long_path.c_str(), nullptr)) {
    error = LastErrorCode();
    return false;
  }
  return true;
}

Text AbsolutePath(const Text& path, std::error_code& error) {
  const Text full = windows::FullPath(path.empty() ? Text(".") : path, error);
  return error ? Text() : WithoutTrailingSeparators(full);
}

SourceFile SourceFile::Open(const OpenFolder& folder, const Text& name, std::error_code& error) {
  SourceFile source;
  std::wstring path = MemberPath(folder.path_, name, error);
  if (error) return source;
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = LastErrorCode();
    return source;
  }
  Handle handle(reinterpret_cast<std::intptr_t>(file));
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(file, &information)) {
    error = LastErrorCode();
    return source;
  }
  // Only a file on a disk: a folder (opened as one above) or a device is no source.
  if (windows::IsFolder(information.dwFileAttributes) || ::GetFileType(file) != FILE_TYPE_DISK) {
    error = ErrorCodeOf(ERROR_ACCESS_DENIED);
    return source;
  }
  source.identity_ = IdentityOf(file, error);
  if (error) return SourceFile();
  source.permissions_ = information.dwFileAttributes;
  source.handle_ = std::move(handle);
  return source;
}

FileIdentity SourceFile::IdentityNow(std::error_code& error) const {
  DWORD links = 0;
  FileIdentity now = IdentityOf(NativeOf(handle_), error, &links);
  // As on POSIX: the removal of its last name (a replace) changes no byte of the file.
  if (!error && links == 0) now.changed_nanoseconds = identity_.changed_nanoseconds;
  return now;
}

// A new output takes the security its folder gives every new file: nothing to narrow.
bool SourceFile::MoreOpenThanOutputOf(const SourceFile&) const { return false; }

bool SourceFile::NarrowToOutputOf(const SourceFile&, std::error_code& error) {
  error.clear();
  return true;
}

std::size_t SourceFile::Read(Byte* data, std::size_t size, std::error_code& error) {
  std::size_t got = windows::ReadAt(NativeOf(handle_), data, size, std::nullopt, error);
  position_ += got;
  return got;
}

OutputFile OutputFile::Create(const OpenFolder& folder, const Text& name, const SourceFile& like,
                              std::error_code& error) {
  OutputFile output;
  if ((error = CheckName(name))) return output;
  const std::wstring folder_path = windows::Widen(folder.path_, error);
  if (error) return output;
  const std::wstring target = windows::JoinLong(folder_path, name, error);
  if (error) return output;
  output.folder_ = folder.handle_.Native();
  output.name_ = windows::Narrow(target);
  output.source_ = like.identity_;
  for (int attempt = 0; attempt < 100 && !output.handle_; ++attempt) {
    std::wstring path = windows::JoinLong(folder_path, windows::TemporaryCandidate(), error);
    if (error) return OutputFile();
    // CREATE_NEW also refuses whatever stands at the name, a link included.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      error = LastErrorCode();
      return OutputFile();
    }
    output.handle_ = Handle(reinterpret_cast<std::intptr_t>(file));
    output.temporary_name_ = windows::Narrow(path);
  }
  if (!output.handle_) {
    error = ErrorCodeOf(ERROR_FILE_EXISTS);
    return OutputFile();
  }
  if (windows::IsReadOnlyItem(like.permissions_)) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_READONLY;
    if (!::SetFileInformationByHandle(NativeOf(output.handle_), FileBasicInfo, &basic, sizeof basic)) {
      error = LastErrorCode();
      return OutputFile();  // its destruction removes the temporary file
    }
  }
  return output;
}

void OutputFile::Write(const Byte* data, std::size_t size, std::error_code& error) {
  if (!handle_) {
    error = ErrorCodeOf(ERROR_INVALID_HANDLE);
    return;
  }
  error = windows::WriteAll(NativeOf(handle_), data, size);
  if (!error) written_ += size;
}

FileIdentity OutputFile::Identity(std::error_code& error) const { return IdentityOf(NativeOf(handle_), error); }

KeepResult OutputFile::Keep(std::error_code& error, const MustStay& must_stay) {
  const KeepResult result = [&] {
    if (!handle_ || temporary_name_.empty()) {
      error = ErrorCodeOf(ERROR_INVALID_HANDLE);
      return KeepResult::Failed;
    }
    const std::wstring target = windows::Widen(name_, error);
    if (error) return KeepResult::Failed;
    const std::size_t name_start = target.find_last_of(L'\\') + 1;
    const KeepResult refusal =
        RefusalFor(StateAt(target.substr(0, name_start), windows::Narrow(target.substr(name_start)), source_, error));
    if (error) return KeepResult::Failed;
    if (refusal != KeepResult::Kept) return refusal;
    if (must_stay) {
      Handle there = OpenEntry(target, FILE_READ_ATTRIBUTES, error);
      const EntryStatus status = there ? StatusOf(NativeOf(there), error) : EntryStatus();
      if (error) return KeepResult::Failed;
      if (status.exists && must_stay(status.identity)) return KeepResult::MustStay;
    }
    DWORD attributes = 0;
    // A link to a folder cannot be replaced in one step; it goes first (itself, never what it names).
    if (windows::OwnAttributes(target, attributes, error) && windows::IsLink(attributes) &&
        windows::IsFolder(attributes)) {
      error = windows::RemoveFolderLink(target);
    }
    if (error) return KeepResult::Failed;
    // Renamed through the handle that wrote it, so it is never an unheld file under its temporary
    // name. The close comes after: Windows reports no failure to write the data back at a close.
    if (!windows::RenameOver(handle_, target)) {
      DWORD code = ::GetLastError();
      if (code == ERROR_FILENAME_EXCED_RANGE || code == ERROR_INVALID_NAME) return KeepResult::NameTooLong;
      error = ErrorCodeOf(code);
      return KeepResult::Failed;
    }
    temporary_name_.clear();
    handle_.Close();
    return KeepResult::Kept;
  }();
  if (result != KeepResult::Kept) Discard();
  return result;
}

void OutputFile::Discard() noexcept {
  // Deleted through its own handle, so the file removed is the one written, whatever its name.
  if (handle_ && !temporary_name_.empty()) {
    ClearAttributes(NativeOf(handle_));  // a read-only one too
    windows::DeleteByHandle(handle_);
  }
  handle_.Close();
  temporary_name_.clear();
}

}  // namespace files
