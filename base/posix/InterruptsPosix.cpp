// POSIX only: the interrupts are blocked in every thread and taken with sigwait() by one thread of
// their own, so no system call of the conversion is ever cut short by a signal handler and nothing
// runs in a signal context.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <initializer_list>

#include "base/Interrupts.h"
#include "base/Threads.h"

namespace base {
namespace {

std::atomic<int> interrupt_signal{0};  // the first interrupt's number; 0 before it

// The interrupts whose action the program may take over: those not ignored at start.
sigset_t InterruptSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    if (::sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    sigaddset(&signals, signal_number);
  }
  return signals;
}

}  // namespace

void StartInterruptWatch(std::function<void()> on_interrupt) {
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t signals = InterruptSignals();
  // Threads inherit the mask: every thread started after this one leaves the signals pending
  // for the watcher. (A blocked signal is queued even while ignored, which is why the ignored
  // ones are left out.)
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  auto watcher = StartThreads(1, [signals, on_interrupt = std::move(on_interrupt)] {
    for (;;) {
      int signal_number = 0;
      if (::sigwait(&signals, &signal_number) != 0) continue;
      int none = 0;
      // Later interrupts change nothing: the files under way still finish.
      if (interrupt_signal.compare_exchange_strong(none, signal_number) && on_interrupt) on_interrupt();
    }
  });
  if (watcher.empty()) {
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);  // no watcher: an interrupt ends the run at once
    return;
  }
  watcher.front().Detach();
}

bool Interrupted() { return interrupt_signal.load() != 0; }

void EndByInterrupt() {
  const int signal_number = interrupt_signal.load();
  if (signal_number == 0) return;
  ::signal(signal_number, SIG_DFL);
  // Raised at this thread, where it is blocked: the watcher cannot take it, and the unblocking
  // delivers it.
  ::raise(signal_number);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

}  // namespace base
