// Windows only: the helpers of FilePrimitives.h, and the host's error messages.
#include "files/windows/FilePrimitives.h"

#include <algorithm>

namespace files {

std::string ErrorMessage(int code) {
  wchar_t* text = nullptr;
  DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return "error " + std::to_string(code);
  std::wstring message(text, length);
  ::LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  return windows::Narrow(message);
}

}  // namespace files

namespace files::windows {

namespace {

// "\\?\..." (a name the system takes as it is) or "\\.\..." (a device), either separator.
bool IsDevicePath(const Text& path) {
  return path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && (path[2] == '?' || path[2] == '.') &&
         IsSeparator(path[3]);
}

Text CurrentFolder(std::error_code& error) {
  return FolderFromCall([](wchar_t* buffer, DWORD size) { return ::GetCurrentDirectoryW(size, buffer); }, error);
}

// Where a synchronous read or write starts: `offset` bytes in, or the file's current position.
struct Position {
  explicit Position(std::optional<std::int64_t> offset) : given(offset.has_value()) {
    const auto at = static_cast<std::uint64_t>(offset.value_or(0));
    overlapped.Offset = static_cast<DWORD>(at & 0xffffffffu);
    overlapped.OffsetHigh = static_cast<DWORD>(at >> 32);
  }
  OVERLAPPED* Get() { return given ? &overlapped : nullptr; }
  OVERLAPPED overlapped{};
  bool given;
};

constexpr DWORD kPiece = DWORD{1} << 30;  // the most one ReadFile or WriteFile is given

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens the item at `path` (with CreateFileW's `access`, `share` and `flags`) and reads its
// attributes as the handle sees them; on failure sets `error` (cleared on success) and returns
// no handle.
Handle OpenWithAttributes(const std::wstring& path, DWORD access, DWORD share, DWORD flags, DWORD& attributes,
                          std::error_code& error) {
  HANDLE item = ::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
  if (item == INVALID_HANDLE_VALUE) {
    error = LastErrorCode();
    return Handle();
  }
  Handle owner(reinterpret_cast<std::intptr_t>(item));
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(item, &information)) {
    error = LastErrorCode();
    return Handle();
  }
  attributes = information.dwFileAttributes;
  error.clear();
  return owner;
}

}  // namespace

Text FullPath(const Text& path, std::error_code& error) {
  error.clear();
  if (path.empty()) {
    error = ErrorCodeOf(ERROR_PATH_NOT_FOUND);
    return {};
  }
  if (IsDevicePath(path)) return path;
  Text text = path;
  std::replace(text.begin(), text.end(), '/', '\\');
  const std::size_t root = RootLength(text);
  Text absolute = text;
  if (root == 2 && text[1] == ':') {
    // The system keeps a current folder per drive; asked for the drive alone, it has no name to rewrite.
    const std::wstring drive = Widen(text.substr(0, 2), error);
    if (error) return {};
    absolute = JoinPath(
        FolderFromCall(
            [&drive](wchar_t* buffer, DWORD size) { return ::GetFullPathNameW(drive.c_str(), size, buffer, nullptr); },
            error),
        text.substr(2));
  } else if (root == 1) {
    const Text current = CurrentFolder(error);
    absolute = current.substr(0, RootLength(current)) + text;
  } else if (root == 0) {
    absolute = JoinPath(CurrentFolder(error), text);
  }
  if (error) return {};
  Text full = Normalised(absolute);
  if (IsSeparator(text.back()) && full.size() > RootLength(full)) full += '\\';
  return full;
}

std::wstring LongPath(const Text& path, std::error_code& error) {
  const Text full = FullPath(path, error);
  if (error) return {};
  std::wstring wide;
  if (IsDevicePath(full)) wide = Widen(full, error);
  else if (full.rfind("\\\\", 0) == 0) wide = L"\\\\?\\UNC\\" + Widen(full.substr(2), error);
  else wide = L"\\\\?\\" + Widen(full, error);
  return error ? std::wstring() : wide;
}

std::wstring JoinLong(const std::wstring& folder, const Text& name, std::error_code& error) {
  std::wstring wide_name = Widen(name, error);
  if (error) return {};
  std::wstring joined = folder;
  if (joined.empty() || joined.back() != L'\\') joined += L'\\';
  return joined + wide_name;
}

bool OwnAttributes(const std::wstring& long_path, DWORD& attributes, std::error_code& error) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  error.clear();
  if (!::GetFileAttributesExW(long_path.c_str(), GetFileExInfoStandard, &data)) {
    DWORD code = ::GetLastError();
    if (!IsNotFound(code)) error = ErrorCodeOf(code);
    return false;
  }
  attributes = data.dwFileAttributes;
  return true;
}

bool TargetAttributes(const std::wstring& long_path, DWORD& attributes) {
  std::error_code error;
  return static_cast<bool>(
      OpenWithAttributes(long_path, FILE_READ_ATTRIBUTES, kShareAll, FILE_FLAG_BACKUP_SEMANTICS, attributes, error));
}

Handle HoldFolder(const std::wstring& long_path, bool follow, std::error_code& error) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  DWORD attributes = 0;
  Handle held = OpenWithAttributes(long_path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, flags, attributes, error);
  if (!held) return Handle();
  DWORD own = 0;
  // The path's own attributes too: under Wine a handle opened "as the link" is what the link names.
  std::error_code own_error;
  bool link = !follow && (IsLink(attributes) || (OwnAttributes(long_path, own, own_error) && IsLink(own)));
  if (own_error) {
    error = own_error;
    return Handle();
  }
  if (!IsFolder(attributes) || link) {
    error = ErrorCodeOf(ERROR_DIRECTORY);
    return Handle();
  }
  error.clear();
  return held;
}

std::vector<ListedEntry> ListFolder(const std::wstring& long_folder, std::error_code& error) {
  std::vector<ListedEntry> entries;
  error.clear();
  WIN32_FIND_DATAW found;
  std::wstring pattern = long_folder;
  if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    if (code != ERROR_FILE_NOT_FOUND) error = ErrorCodeOf(code);  // else not even "." (a drive's root)
    return entries;
  }
  struct Closer {
    HANDLE search;
    ~Closer() { ::FindClose(search); }
  } closer{search};
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    entries.push_back({Narrow(name), found.dwFileAttributes});
  } while (::FindNextFileW(search, &found));
  DWORD code = ::GetLastError();
  if (code != ERROR_NO_MORE_FILES) {
    error = ErrorCodeOf(code);
    entries.clear();
    return entries;
  }
  std::sort(entries.begin(), entries.end(), [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
  return entries;
}

namespace {

// Opens the item at `path` as itself for its removal; its attributes as the handle sees them.
Handle OpenForRemoval(const std::wstring& path, DWORD& attributes, std::error_code& error) {
  return OpenWithAttributes(path, DELETE | FILE_READ_ATTRIBUTES, kShareAll,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, attributes, error);
}

}  // namespace

std::error_code DeleteByHandle(const Handle& item) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (!::SetFileInformationByHandle(NativeOf(item), FileDispositionInfo, &disposition, sizeof disposition)) {
    return LastErrorCode();
  }
  return {};
}

bool RenameOver(const Handle& file, const std::wstring& target) {
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::copy(target.begin(), target.end(), rename->FileName);
  return ::SetFileInformationByHandle(NativeOf(file), FileRenameInfo, rename, static_cast<DWORD>(buffer.size()));
}

std::error_code RemoveFileItself(const std::wstring& path, DWORD attributes, bool force) {
  std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    std::error_code error;
    const std::wstring candidate = JoinLong(folder, TemporaryCandidate(), error);
    if (error) return error;
    file = ::CreateFileW(candidate.c_str(), DELETE | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return LastErrorCode();
  }
  if (file == INVALID_HANDLE_VALUE) return ErrorCodeOf(ERROR_FILE_EXISTS);
  Handle ours(reinterpret_cast<std::intptr_t>(file));
  bool replaced = RenameOver(ours, path);
  if (!replaced && force && IsReadOnlyItem(attributes) && !IsLink(attributes)) {
    // Windows refuses to replace a read-only file (Wine does not, so a link's target keeps its mode).
    ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    replaced = RenameOver(ours, path);
  }
  DWORD code = replaced ? ERROR_SUCCESS : ::GetLastError();
  std::error_code deleted = DeleteByHandle(ours);  // ours, wherever it now stands
  if (deleted) return deleted;
  return replaced ? std::error_code() : ErrorCodeOf(code);
}

bool FolderLinkRemovable(const std::wstring& path) {
  DWORD attributes = 0;
  std::error_code error;
  Handle link = OpenForRemoval(path, attributes, error);
  return !error && IsLink(attributes);
}

std::error_code RemoveFolderLink(const std::wstring& path) {
  DWORD attributes = 0;
  std::error_code error;
  Handle link = OpenForRemoval(path, attributes, error);
  if (error) return error;
  if (!IsLink(attributes)) return ErrorCodeOf(ERROR_NOT_SUPPORTED);  // the handle is what the link names
  return DeleteByHandle(link);
}

std::size_t ReadAt(HANDLE file, void* data, std::size_t size, std::optional<std::int64_t> offset,
                   std::error_code& error) {
  DWORD got = 0;
  Position position(offset);
  if (!::ReadFile(file, data, static_cast<DWORD>(std::min<std::size_t>(size, kPiece)), &got, position.Get())) {
    const DWORD code = ::GetLastError();
    error = code == ERROR_HANDLE_EOF ? std::error_code() : ErrorCodeOf(code);  // from past the end
    return 0;
  }
  error.clear();
  return got;
}

std::error_code WriteAll(HANDLE file, const void* data, std::size_t size, std::optional<std::int64_t> offset) {
  auto bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size - done, kPiece));
    DWORD wrote = 0;
    Position position(offset ? std::optional(*offset + static_cast<std::int64_t>(done)) : std::nullopt);
    if (!::WriteFile(file, bytes + done, piece, &wrote, position.Get())) return LastErrorCode();
    if (wrote == 0) return ErrorCodeOf(ERROR_WRITE_FAULT);
    done += wrote;
  }
  return {};
}

}  // namespace files::windows
