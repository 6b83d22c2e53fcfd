// Windows only: Ctrl-C and Ctrl-Break reach a console control handler, which the system runs on a
// thread of its own: it only records the interrupt and asks the work under way to stop, and tells
// the system the event is handled, so the files under way finish; the program then ends by
// EndByInterrupt().
#include <atomic>
#include <cstdio>

#include "base/Interrupts.h"
#include "base/windows/WindowsHeader.h"

namespace base {
namespace {

std::atomic<bool> interrupted{false};
std::function<void()> interrupt_action;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;  // close, log-off: the default
  // Later interrupts change nothing: the files under way still finish.
  if (!interrupted.exchange(true) && interrupt_action) interrupt_action();
  return TRUE;
}

}  // namespace

void StartInterruptWatch(std::function<void()> on_interrupt) {
  interrupt_action = std::move(on_interrupt);
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool Interrupted() { return interrupted.load(); }

void EndByInterrupt() {
  if (!Interrupted()) return;
  std::fflush(stdout);
  std::fflush(stderr);
  ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));  // as the system's own handler ends it
}

}  // namespace base
