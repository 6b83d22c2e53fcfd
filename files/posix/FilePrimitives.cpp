// Linux only: the primitives of FilePrimitives.h and the host's error messages. Every system call
// on a file goes through SystemCalls().
#include "files/posix/FilePrimitives.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "files/posix/SystemCalls.h"

namespace files {

std::string ErrorMessage(int code) {
  char text[256];
  // The GNU strerror_r returns its message, which may not be in `text`.
  return ::strerror_r(code, text, sizeof text);
}

}  // namespace files

namespace files::posix {

namespace {

// A write beyond the file-size limit (RLIMIT_FSIZE) must fail with EFBIG instead of ending the
// whole process with SIGXFSZ. The signal is blocked on each thread the first time it writes, and
// stays blocked, so this costs no system call per write; a signal raised by a refused write is
// taken off again, so none stays pending.
void HoldFileSizeSignal() {
  thread_local bool held = false;
  if (held) return;
  sigset_t file_size;
  sigemptyset(&file_size);
  sigaddset(&file_size, SIGXFSZ);
  held = ::pthread_sigmask(SIG_BLOCK, &file_size, nullptr) == 0;
}

// Leaves errno as it was: the caller reports the refused write's EFBIG, and sigtimedwait sets
// errno (EAGAIN) when no signal is pending.
void DropPendingFileSizeSignal() {
  const int refused = errno;
  sigset_t file_size;
  sigemptyset(&file_size);
  sigaddset(&file_size, SIGXFSZ);
  const timespec no_wait{0, 0};
  while (::sigtimedwait(&file_size, nullptr, &no_wait) > 0) {
  }
  errno = refused;
}

}  // namespace

void AllowDeepWalks() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

std::error_code WriteAllAt(int handle, const void* data, std::size_t length, std::int64_t offset) {
  HoldFileSizeSignal();
  auto bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < length) {
    ssize_t wrote = SystemCalls().pwrite(handle, bytes + done, length - done, static_cast<off_t>(offset + done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && errno == EFBIG) DropPendingFileSizeSignal();
    if (wrote < 0) return ErrnoCode();
    if (wrote == 0) return {EIO, std::system_category()};
    done += static_cast<std::size_t>(wrote);
  }
  return {};
}

std::size_t ReadAt(int handle, void* data, std::size_t length, std::int64_t offset, std::error_code& error) {
  for (;;) {
    ssize_t got = SystemCalls().pread(handle, data, length, static_cast<off_t>(offset));
    if (got >= 0) {
      error.clear();
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR) {
      error = ErrnoCode();
      return 0;
    }
  }
}

}  // namespace files::posix
