// The system calls of the Linux layers (files/posix/, fileio/posix/), as a table of
// replaceable function pointers.
//
// Every call the layer makes on files and folders goes through SystemCalls() (the folder
// listing's fcntl, the writability test's faccessat, the temporary files' locks, the replace's
// write-out and the folder flags' ioctl too), so a test can make the N-th open,
// read, write, rename, unlink or close fail and check that nothing was lost, or play a file system
// that holds no extended attributes (ACLs). Calls on the process rather than on files (memory,
// limits, signals, the user database, the current folder, starting a program) are made directly.
// The entries keep the host's signatures and its errno convention, and throw nothing. Only the Linux
// layers and their tests may include this.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/uio.h>

namespace files::posix {

struct SystemCallTable {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*openat)(int folder, const char* path, int flags, mode_t mode);
  int (*close)(int handle);
  ssize_t (*pread)(int handle, void* data, size_t length, off_t offset);
  ssize_t (*pwrite)(int handle, const void* data, size_t length, off_t offset);
  ssize_t (*preadv2)(int handle, const struct iovec* pieces, int count, off_t offset, int flags);
  int (*fstat)(int handle, struct stat* status);
  int (*stat)(const char* path, struct stat* status);
  int (*lstat)(const char* path, struct stat* status);
  int (*fstatat)(int folder, const char* path, struct stat* status, int flags);
  int (*renameat2)(int from_folder, const char* from, int to_folder, const char* to, unsigned flags);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*unlinkat)(int folder, const char* path, int flags);
  int (*mkdir)(const char* path, mode_t mode);
  int (*rmdir)(const char* path);
  DIR* (*fdopendir)(int handle);
  struct dirent* (*readdir)(DIR* folder);
  int (*closedir)(DIR* folder);
  int (*mkdirat)(int folder, const char* path, mode_t mode);
  int (*fchmod)(int handle, mode_t mode);
  int (*fchown)(int handle, uid_t owner, gid_t group);
  int (*linkat)(int from_folder, const char* from, int to_folder, const char* to, int flags);
  int (*symlinkat)(const char* target, int folder, const char* path);
  ssize_t (*readlinkat)(int folder, const char* path, char* text, size_t size);
  int (*statvfs)(const char* path, struct statvfs* status);
  ssize_t (*fgetxattr)(int handle, const char* name, void* value, size_t size);
  int (*fsetxattr)(int handle, const char* name, const void* value, size_t size, int flags);
  int (*fremovexattr)(int handle, const char* name);
  int (*fcntl)(int handle, int command, int argument);  // the commands that take an int
  int (*faccessat)(int folder, const char* path, int mode, int flags);
  int (*flock)(int handle, int operation);
  int (*sync_file_range)(int handle, off64_t offset, off64_t length, unsigned flags);
  int (*futimens)(int handle, const struct timespec times[2]);
  int (*fchownat)(int folder, const char* path, uid_t owner, gid_t group, int flags);
  int (*utimensat)(int folder, const char* path, const struct timespec times[2], int flags);
  int (*ioctl)(int handle, unsigned long request, int* argument);  // the requests that take an int*
  // openat2's `how` is a struct open_how of `size` bytes (linux/openat2.h).
  int (*openat2)(int folder, const char* path, void* how, size_t size);
  int (*unshare)(int flags);  // a thread's own descriptor table (CLONE_FILES)
};

// The table in use. Starts as the host's calls; tests may replace entries and must restore them.
SystemCallTable& SystemCalls();

// The host's own calls, for restoring the table.
const SystemCallTable& HostSystemCalls();

}  // namespace files::posix
