#include "base/Threads.h"

#include <new>

namespace base {

bool Thread::Start(std::function<void()> body) {
  auto* argument = new (std::nothrow) std::function<void()>(std::move(body));
  if (argument == nullptr) return false;
  if (StartNative(argument)) return true;
  delete argument;
  return false;
}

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
