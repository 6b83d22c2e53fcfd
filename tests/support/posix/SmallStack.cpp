// POSIX only: RunOnStackOf, on a thread made with the stack size given, and the deep-tree case.
#include <pthread.h>

#include <functional>

#include "tests/support/TestSupport.h"

namespace testing_support {
namespace {

void* RunBody(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return nullptr;
}

}  // namespace

bool RunOnStackOf(std::size_t bytes, std::function<void()> body) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_t thread;
  bool started =
      pthread_attr_setstacksize(&attributes, bytes) == 0 && pthread_create(&thread, &attributes, RunBody, &body) == 0;
  pthread_attr_destroy(&attributes);
  return started && pthread_join(thread, nullptr) == 0;
}

// 256 KiB is less than many Linux threads have.
DeepTreeCase DeepTreeOnASmallStack() { return {2000, 256 * 1024}; }

}  // namespace testing_support
