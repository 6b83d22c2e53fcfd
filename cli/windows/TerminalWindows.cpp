// Windows only: the program's arguments from the wide command line, the console, and the interrupt
// watch. Ctrl-C and Ctrl-Break reach a console control handler, which the system runs on a thread
// of its own: it only records the interrupt and asks the work under way to stop, and tells the
// system the event is handled, so the files under way finish; the program then ends by
// EndByInterrupt().
#include "cli/Terminal.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>

namespace cli {
namespace {

std::atomic<bool> interrupted{false};
std::function<void()> interrupt_action;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;  // close, log-off: the default
  // Later interrupts change nothing: the files under way still finish.
  if (!interrupted.exchange(true) && interrupt_action) interrupt_action();
  return TRUE;
}

std::string Narrow(const wchar_t* text) {
  int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return {};
  std::string narrow(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), bytes, nullptr, nullptr);
  narrow.pop_back();  // the terminating NUL
  return narrow;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  ::SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Narrow(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

bool IsTerminal(Stream stream) {
  DWORD which = stream == Stream::Input    ? STD_INPUT_HANDLE
                : stream == Stream::Output ? STD_OUTPUT_HANDLE
                                           : STD_ERROR_HANDLE;
  HANDLE handle = ::GetStdHandle(which);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_CHAR &&
         ::GetConsoleMode(handle, &mode);
}

void StartInterruptWatch(std::function<void()> on_interrupt) {
  interrupt_action = std::move(on_interrupt);
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool Interrupted() { return interrupted.load(); }

bool ReaderGone() {
  // The C runtime maps these to errno values that other failures share (EINVAL, EPIPE).
  const DWORD error = ::GetLastError();
  return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
}

void EndByInterrupt() {
  if (!Interrupted()) return;
  std::fflush(stdout);
  std::fflush(stderr);
  ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));  // as the system's own handler ends it
}

}  // namespace cli
