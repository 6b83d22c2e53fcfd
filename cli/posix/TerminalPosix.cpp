// POSIX only: terminals and the interrupt watch. The interrupts are blocked in every thread and
// taken with sigwait() by one thread of their own, so no system call of the conversion is ever
// cut short by a signal handler and nothing runs in a signal context.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "../Terminal.h"

namespace cli {
namespace {

std::atomic<bool> interrupted{false};

sigset_t InterruptSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  return signals;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

bool IsTerminal(Stream stream) {
  switch (stream) {
    case Stream::Input: return ::isatty(STDIN_FILENO) == 1;
    case Stream::Output: return ::isatty(STDOUT_FILENO) == 1;
    case Stream::Error: return ::isatty(STDERR_FILENO) == 1;
  }
  return false;
}

void StartInterruptWatch(std::function<void()> on_interrupt) {
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t signals = InterruptSignals();
  // Threads inherit the mask: every thread started after this one leaves the signals pending
  // for the watcher.
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals, on_interrupt = std::move(on_interrupt)] {
    for (;;) {
      int signal_number = 0;
      if (::sigwait(&signals, &signal_number) != 0) continue;
      // Later interrupts change nothing: the files under way still finish.
      if (!interrupted.exchange(true) && on_interrupt) on_interrupt();
    }
  }).detach();
}

bool Interrupted() { return interrupted.load(); }

}  // namespace cli
