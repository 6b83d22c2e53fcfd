// POSIX only: terminals and the interrupt watch. The interrupts are blocked in every thread and
// taken with sigwait() by one thread of their own, so no system call of the conversion is ever
// cut short by a signal handler and nothing runs in a signal context.
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string_view>
#include <initializer_list>
#include <thread>

#include "cli/Terminal.h"
#include "convert/Threads.h"

namespace cli {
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

std::vector<std::string> CommandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

std::size_t OutputColumns() {
  struct winsize size{};
  if (::isatty(STDOUT_FILENO) != 1 || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

std::FILE* OpenByteInput(const std::string& path, std::error_code& error) {
  std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) error = std::error_code(errno, std::generic_category());
  return file;
}

bool IsTerminal(Stream stream) {
  switch (stream) {
    case Stream::Input: return ::isatty(STDIN_FILENO) == 1;
    case Stream::Output: return ::isatty(STDOUT_FILENO) == 1;
    case Stream::Error: return ::isatty(STDERR_FILENO) == 1;
  }
  return false;
}

bool RedrawsInPlace() {
  const char* term = std::getenv("TERM");
  return term == nullptr || std::string_view(term) != "dumb";
}

bool WriteText(std::FILE* stream, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

void StartInterruptWatch(std::function<void()> on_interrupt) {
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t signals = InterruptSignals();
  // Threads inherit the mask: every thread started after this one leaves the signals pending
  // for the watcher. (A blocked signal is queued even while ignored, which is why the ignored
  // ones are left out.)
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  auto watcher = convert::StartThreads(1, [signals, on_interrupt = std::move(on_interrupt)] {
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

std::string_view InterruptHelp() {
  return R"(After SIGINT, SIGTERM or SIGHUP no new file is taken, the files under way
finish, the summary is printed, and the program ends by that same signal (a
shell shows the status 130, 143 or 129). A signal ignored at the start stays
ignored.
When the reader of the report goes away (a pipe closed early, as by "| head"),
no new file is taken either, the files under way finish, and the status is 1,
after one message on standard error.
)";
}

bool Interrupted() { return interrupt_signal.load() != 0; }

bool ReaderGone() { return errno == EPIPE; }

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

}  // namespace cli
