// Starting threads where the system may give fewer than asked: a process or thread limit
// (RLIMIT_NPROC, `ulimit -u`) or no memory (or address space, `ulimit -v`) for another stack.
//
// Contract: a Thread runs its body on a stack of kStackSize bytes, not the system's default (8 MiB
// on Linux), so that many of them fit under an address-space limit; the work run on one keeps
// its data on the heap (walks are iterative, buffers are allocated). Start() and StartThreads()
// never throw for a thread the system refuses: Start() says false, and StartThreads() starts
// threads one after the other until it has `count` or the system refuses one, and gives back
// those it started, which may be none. A Thread is joined (or detached) before it is destroyed.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace base {

class Thread {
 public:
#if defined(__SANITIZE_ADDRESS__)
  static constexpr std::size_t kStackSize = std::size_t{2} << 20;  // the sanitizer's frames are larger
#else
  static constexpr std::size_t kStackSize = std::size_t{256} << 10;
#endif

  Thread();
  ~Thread();  // the thread must have been joined or detached
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;

  // Starts `body` on a new thread; false when the system refuses one (or no memory for it).
  bool Start(std::function<void()> body);
  void Join();
  void Detach();
  bool Joinable() const { return native_ != nullptr; }

 private:
  struct Native;  // the platform's handle
  // Starts a thread on a stack of kStackSize bytes that runs `body` and then frees it, and holds
  // its handle; false, `body` still the caller's, when the system refuses. One per platform.
  bool StartNative(std::function<void()>* body);

  std::unique_ptr<Native> native_;
};

// Up to `count` threads, each running its own copy of `body`.
std::vector<Thread> StartThreads(unsigned count, const std::function<void()>& body);

}  // namespace base
