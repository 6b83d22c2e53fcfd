// Threads on the Win32 API, started through the C runtime (_beginthreadex) so that its per-thread
// state is made and freed with the thread. The stack size is reserved, not committed: pages are
// committed as the thread's stack grows into them, as for every Windows thread.
#include "base/windows/WindowsHeader.h"

#include <process.h>

#include <cstdint>
#include <new>

#include "base/Threads.h"

namespace base {

struct Thread::Native {
  HANDLE handle;
};

namespace {

unsigned __stdcall RunBody(void* argument) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
  (*body)();
  return 0;
}

}  // namespace

Thread::Thread() = default;
Thread::~Thread() = default;
Thread::Thread(Thread&& other) noexcept = default;
Thread& Thread::operator=(Thread&& other) noexcept = default;

bool Thread::StartNative(std::function<void()>* body) {
  auto native = std::unique_ptr<Native>(new (std::nothrow) Native{});
  if (native == nullptr) return false;
  const std::uintptr_t started = ::_beginthreadex(nullptr, static_cast<unsigned>(kStackSize), RunBody, body,
                                                  STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (started == 0) return false;
  native->handle = reinterpret_cast<HANDLE>(started);
  native_ = std::move(native);
  return true;
}

void Thread::Join() {
  if (!native_) return;
  ::WaitForSingleObject(native_->handle, INFINITE);
  ::CloseHandle(native_->handle);
  native_.reset();
}

void Thread::Detach() {
  if (!native_) return;
  ::CloseHandle(native_->handle);
  native_.reset();
}

}  // namespace base
