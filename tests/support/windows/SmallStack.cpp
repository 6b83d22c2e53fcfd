// Windows only: RunOnStackOf, on a thread whose stack reservation is the size given, and the
// deep-tree case.
#include "base/windows/WindowsHeader.h"

#include <functional>

#include "tests/support/TestSupport.h"

namespace testing_support {
namespace {

DWORD WINAPI RunBody(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return 0;
}

}  // namespace

bool RunOnStackOf(std::size_t bytes, std::function<void()> body) {
  HANDLE thread = ::CreateThread(nullptr, bytes, RunBody, &body, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return false;
  bool joined = ::WaitForSingleObject(thread, INFINITE) == WAIT_OBJECT_0;
  ::CloseHandle(thread);
  return joined;
}

// Under Wine every call on a path checks each of its components (a readlink each), so a tree
// walked by paths costs the square of its depth: 200 levels take seconds, 2,000 many minutes.
// Wine also gives no thread less than 1 MiB of stack, whatever is asked, so here the case shows
// that the walks reach the bottom of a deep tree; that depth costs them no stack is shown on
// POSIX, where the same walk (TreeWalk.h) runs.
DeepTreeCase DeepTreeOnASmallStack() { return {200, 64 * 1024}; }

}  // namespace testing_support
