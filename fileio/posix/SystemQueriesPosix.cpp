// Linux only: the host queries of SystemQueries.h, from the status of the item. Every system call
// goes through posix::SystemCalls().
#include <sys/stat.h>

#include <cerrno>

#include "fileio/SystemQueries.h"
#include "fileio/posix/HostHelpers.h"
#include "files/posix/SystemCalls.h"

namespace fileio {

std::int32_t ItemAttributes(const Text& path) {
  if (path.empty()) posix::ThrowError(ENOENT);
  auto status = posix::StatusOf(path);
  return posix::AttributesFrom(status.own, status.target, files::LastComponent(files::WithoutTrailingSeparators(path)));
}

std::int64_t LastWriteSeconds(const Text& path) {
  struct stat status;
  if (path.empty()) posix::ThrowError(ENOENT);
  if (posix::SystemCalls().stat(path.c_str(), &status) != 0) posix::ThrowErrno();
  if (S_ISDIR(status.st_mode)) posix::ThrowError(EISDIR);
  return status.st_mtim.tv_sec;
}

}  // namespace fileio
