#include "tests/support/posix/Unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

unsigned UnprivilegedUid() { return 65534; }
unsigned UnprivilegedGid() { return 65534; }

int RunInChild(const std::function<int()>& body) {
  pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunUnprivileged(const std::function<int()>& body) {
  return RunInChild([&] {
    if (::geteuid() != 0) return body();  // already unprivileged
    // Changing the uid away from 0 clears every capability, CAP_DAC_OVERRIDE among them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(UnprivilegedGid()) != 0 || ::setuid(UnprivilegedUid()) != 0) {
      return 125;
    }
    return body();
  });
}

}  // namespace testing_support
