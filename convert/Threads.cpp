#include "convert/Threads.h"

#include <system_error>

namespace convert {

std::vector<std::thread> StartThreads(unsigned count, const std::function<void()>& body) {
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    try {
      threads.emplace_back(body);
    } catch (const std::system_error&) {
      break;  // EAGAIN: the limit is reached; a later try would fail the same way
    }
  }
  return threads;
}

}  // namespace convert
