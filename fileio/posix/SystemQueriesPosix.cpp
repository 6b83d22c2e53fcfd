// Linux only: the host queries of SystemQueries.h, from the status of the item. Every system call
// goes through posix::SystemCalls().
#include <sys/stat.h>

#include <cerrno>

#include "fileio/SystemQueries.h"
#include "fileio/posix/HostHelpers.h"
#include "files/posix/SystemCalls.h"

namespace fileio {

std::int32_t ItemAttributes(const Text& path, std::error_code& error) {
  if (path.empty()) {
    error = posix::ErrorCodeOf(ENOENT);
    return 0;
  }
  auto status = posix::StatusOf(path, error);
  if (error) return 0;
  return posix::AttributesFrom(status.own, status.target, files::LastComponent(files::WithoutTrailingSeparators(path)));
}

std::int64_t LastWriteSeconds(const Text& path, std::error_code& error) {
  struct stat status;
  if (path.empty()) {
    error = posix::ErrorCodeOf(ENOENT);
  } else if (posix::SystemCalls().stat(path.c_str(), &status) != 0) {
    error = posix::ErrnoCode();
  } else if (S_ISDIR(status.st_mode)) {
    error = posix::ErrorCodeOf(EISDIR);
  } else {
    error.clear();
    return status.st_mtim.tv_sec;
  }
  return 0;
}

}  // namespace fileio
