// Windows only: RunOnStackOf, on a thread whose stack reservation is the size given.
#include <windows.h>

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

}  // namespace testing_support
