// POSIX only: the host queries of SystemQueries.h, from the status of the item. Every system call
// goes through posix::SystemCalls().
#include <sys/stat.h>

#include <cerrno>

#include "../SystemQueries.h"
#include "PlatformConstants.h"
#include "PosixFiles.h"
#include "SystemCalls.h"

namespace fileio {

std::int32_t ItemAttributes(const Text& path) {
  struct stat own;
  if (path.empty()) posix::ThrowError(ENOENT);
  if (posix::SystemCalls().lstat(path.c_str(), &own) != 0) posix::ThrowErrno();
  struct stat target = own;
  if (S_ISLNK(own.st_mode) && posix::SystemCalls().stat(path.c_str(), &target) != 0) target = own;  // leads nowhere
  Text name = path;
  while (name.size() > 1 && name.back() == kPathSeparator) name.pop_back();
  return posix::AttributesFrom(own, target, posix::LastComponent(name));
}

std::int64_t LastWriteSeconds(const Text& path) {
  struct stat status;
  if (path.empty()) posix::ThrowError(ENOENT);
  if (posix::SystemCalls().stat(path.c_str(), &status) != 0) posix::ThrowErrno();
  if (S_ISDIR(status.st_mode)) posix::ThrowError(EISDIR);
  return status.st_mtim.tv_sec;
}

}  // namespace fileio
