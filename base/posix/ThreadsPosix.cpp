// Threads on POSIX threads, whose attributes set the stack size (std::thread has none).
#include <pthread.h>

#include <new>

#include "base/Threads.h"

namespace base {

struct Thread::Native {
  pthread_t id;
};

namespace {

void* RunBody(void* argument) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
  (*body)();
  return nullptr;
}

}  // namespace

Thread::Thread() = default;
Thread::~Thread() = default;
Thread::Thread(Thread&& other) noexcept = default;
Thread& Thread::operator=(Thread&& other) noexcept = default;

bool Thread::StartNative(std::function<void()>* body) {
  auto native = std::unique_ptr<Native>(new (std::nothrow) Native{});
  pthread_attr_t attributes;
  if (native == nullptr || ::pthread_attr_init(&attributes) != 0) return false;
  ::pthread_attr_setstacksize(&attributes, kStackSize);
  const int started = ::pthread_create(&native->id, &attributes, RunBody, body);
  ::pthread_attr_destroy(&attributes);
  if (started != 0) return false;
  native_ = std::move(native);
  return true;
}

void Thread::Join() {
  if (!native_) return;
  ::pthread_join(native_->id, nullptr);
  native_.reset();
}

void Thread::Detach() {
  if (!native_) return;
  ::pthread_detach(native_->id);
  native_.reset();
}

}  // namespace base
