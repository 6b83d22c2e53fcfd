// POSIX only: descriptors 0, 1 and 2 are opened on /dev/null when closed.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <initializer_list>

#include "base/StandardDescriptors.h"

namespace base {

bool OpenStandardDescriptors() {
  for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one: those below it are open by now.
    int opened = ::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != descriptor) {
      if (opened != -1) ::close(opened);
      return false;
    }
  }
  return true;
}

}  // namespace base
