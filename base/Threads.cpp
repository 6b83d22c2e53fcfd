#include "base/Threads.h"

namespace base {

std::vector<Thread> StartThreads(unsigned count, const std::function<void()>& body) {
  std::vector<Thread> threads;
  threads.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    Thread thread;
    if (!thread.Start(body)) break;  // the limit is reached; a later try would fail the same way
    threads.push_back(std::move(thread));
  }
  return threads;
}

}  // namespace base
