// Linux only: the core primitives of the file-system object (FileSystemHost.h: the error numbers,
// deleting a file, creating a text file) and the helpers of the file-system object's
// side (HostHelpers.h). Everything here works on every POSIX host; every system call goes through
// SystemCalls().
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "fileio/FileSystemHost.h"
#include "fileio/posix/HostHelpers.h"
#include "files/FileAccess.h"
#include "files/posix/SystemCalls.h"

namespace fileio::posix {

std::int32_t AttributesFrom(const struct stat& own, const struct stat& target, const Text& name) {
  std::int32_t bits = 0;
  if (S_ISLNK(own.st_mode)) bits |= attribute::ReparsePoint;
  if (IsReadOnly(target)) bits |= attribute::ReadOnly;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") bits |= attribute::Hidden;
  if (S_ISDIR(target.st_mode)) bits |= attribute::Directory;
  if (S_ISREG(target.st_mode)) bits |= attribute::Archive;
  return bits == 0 ? attribute::Normal : bits;
}

FolderStream::FolderStream(int handle, std::error_code& error) {
  error.clear();
  folder_ = SystemCalls().fdopendir(handle);
  if (folder_ == nullptr) {
    error = ErrnoCode();
    SystemCalls().close(handle);
  }
}

FolderStream::~FolderStream() {
  if (folder_ != nullptr) SystemCalls().closedir(folder_);
}

int FolderStream::Handle() const { return ::dirfd(folder_); }

std::vector<ListedEntry> FolderStream::ReadAll(std::error_code& error) {
  error.clear();
  std::vector<ListedEntry> entries;
  for (;;) {
    errno = 0;
    struct dirent* entry = SystemCalls().readdir(folder_);
    if (entry == nullptr) break;
    Text name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::move(name), entry->d_type});
  }
  if (errno != 0) {
    error = ErrnoCode();
    return {};
  }
  return entries;
}

ItemStatus StatusOf(const Text& path, std::error_code& error) {
  ItemStatus status{};
  if (SystemCalls().lstat(path.c_str(), &status.own) != 0) {
    error = ErrnoCode();
    return status;
  }
  error.clear();
  status.target = status.own;
  // A link that leads nowhere is described by its own status.
  if (S_ISLNK(status.own.st_mode) && SystemCalls().stat(path.c_str(), &status.target) != 0) status.target = status.own;
  return status;
}

}  // namespace fileio::posix

namespace fileio::host {

using posix::ErrnoCode;
using posix::ErrorCodeOf;
using posix::IsReadOnly;
using posix::SystemCalls;

int ErrorNumber(std::errc error, Sought /*sought*/) { return static_cast<int>(error); }

std::error_code DeleteFile(const Text& path, bool force) {
  struct stat status;
  if (SystemCalls().lstat(path.c_str(), &status) != 0) return ErrnoCode();
  if (S_ISDIR(status.st_mode)) return ErrorCodeOf(EISDIR);
  if (!force && IsReadOnly(status)) return ErrorCodeOf(EACCES);
  if (SystemCalls().unlink(path.c_str()) != 0) return ErrnoCode();
  return {};
}

files::Handle CreateTextFile(const Text& path, bool overwrite, std::error_code& error) {
  error.clear();
  struct stat status;
  if (SystemCalls().stat(path.c_str(), &status) == 0) {
    if (!overwrite) error = ErrorCodeOf(EEXIST);
    else if (S_ISDIR(status.st_mode)) error = ErrorCodeOf(EISDIR);
    else if (IsReadOnly(status)) error = ErrorCodeOf(EACCES);
    if (error) return files::Handle();
  }
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | (overwrite ? 0 : O_EXCL);
  int handle = SystemCalls().open(path.c_str(), flags, 0666);
  if (handle < 0) error = ErrnoCode();
  return files::Handle(handle < 0 ? files::Handle::kNone : handle);
}

}  // namespace fileio::host
