// Linux only: the host's system calls behind the replaceable table.
#include "files/posix/SystemCalls.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace files::posix {
namespace {

int HostRenameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned flags) {
  return static_cast<int>(::syscall(SYS_renameat2, from_folder, from, to_folder, to, flags));
}

int HostOpenat2(int folder, const char* path, void* how, size_t size) {
  return static_cast<int>(::syscall(SYS_openat2, folder, path, how, size));
}

const SystemCallTable kHost = {
    .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    .openat = [](int folder, const char* path, int flags, mode_t mode) { return ::openat(folder, path, flags, mode); },
    .close = ::close,
    .pread = ::pread,
    .pwrite = ::pwrite,
    .preadv2 = ::preadv2,
    .fstat = ::fstat,
    .stat = ::stat,
    .lstat = ::lstat,
    .fstatat = ::fstatat,
    .renameat2 = HostRenameat2,
    .rename = ::rename,
    .unlink = ::unlink,
    .unlinkat = ::unlinkat,
    .mkdir = ::mkdir,
    .rmdir = ::rmdir,
    .fdopendir = ::fdopendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .mkdirat = ::mkdirat,
    .fchmod = ::fchmod,
    .fchown = ::fchown,
    .linkat = ::linkat,
    .symlinkat = ::symlinkat,
    .readlinkat = ::readlinkat,
    .statvfs = ::statvfs,
    .fgetxattr = ::fgetxattr,
    .fsetxattr = ::fsetxattr,
    .fremovexattr = ::fremovexattr,
    .fcntl = [](int handle, int command, int argument) { return ::fcntl(handle, command, argument); },
    .faccessat = ::faccessat,
    .flock = ::flock,
    .sync_file_range = ::sync_file_range,
    .futimens = ::futimens,
    .fchownat = ::fchownat,
    .utimensat = ::utimensat,
    .ioctl = [](int handle, unsigned long request, int* argument) { return ::ioctl(handle, request, argument); },
    .openat2 = HostOpenat2,
    .unshare = ::unshare,
};

}  // namespace

SystemCallTable& SystemCalls() {
  static SystemCallTable table = kHost;
  return table;
}

const SystemCallTable& HostSystemCalls() { return kHost; }

}  // namespace files::posix
