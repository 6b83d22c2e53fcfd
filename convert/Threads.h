// Starting threads where the system may give fewer than asked: a process or thread limit
// (RLIMIT_NPROC, `ulimit -u`) or no memory for another stack.
//
// Contract: StartThreads() never throws for a thread the system refuses. It starts threads one
// after the other until it has `count` or the system refuses one, and gives back those it started,
// which may be none; the caller joins them. A caller that gets none does the work itself.
#pragma once

#include <functional>
#include <thread>
#include <vector>

namespace convert {

// Up to `count` threads, each running its own copy of `body`.
std::vector<std::thread> StartThreads(unsigned count, const std::function<void()>& body);

}  // namespace convert
