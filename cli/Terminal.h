// What the command-line program asks of the process and its terminal: its arguments, whether a
// standard stream is a terminal, the interrupt watch, and the end by an interrupt.
//
// Contract: StartInterruptWatch() is called once, before any other thread is started. From then
// on SIGINT, SIGTERM and SIGHUP no longer end the process at once: they are taken by one watching
// thread, which sets Interrupted() and calls the given function, so that the work under way can
// finish and clean up; once it has, EndByInterrupt() ends the process by the signal that arrived,
// so that its caller sees the death by that signal (a shell loop stops on Ctrl-C). A signal that
// was ignored when the program started (nohup) stays ignored. When no watching thread can be
// started, the signals keep their default actions. Writing to a closed pipe no longer ends the
// process either; the write fails, and the program stops the run (ProgressLine.h). On Windows the
// interrupts are Ctrl-C and Ctrl-Break, taken by a console control handler, and EndByInterrupt()
// ends the process with STATUS_CONTROL_C_EXIT, as the system's own handler would. One
// implementation per platform (posix/, windows/).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace cli {

// The program's arguments as UTF-8 text, its own name first, and the terminal set up for UTF-8
// text. On POSIX argv as given; on Windows the wide command line (argv there is in the ANSI code
// page, which loses every name outside it), and the console's output code page set to UTF-8.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

enum class Stream { Input, Output, Error };

bool IsTerminal(Stream stream);

// `on_interrupt` runs on the watching thread, once, at the first interrupt.
void StartInterruptWatch(std::function<void()> on_interrupt);

// True once an interrupt has arrived.
bool Interrupted();

// Right after a write to a standard stream failed: true when it failed because the stream's
// reader has gone (a pipe closed at its other end), as errno or the system's last error tells.
bool ReaderGone();

// After an interrupt: gives the signal that arrived its default action back and raises it again.
// Returns only where that does not end the process (no interrupt has arrived).
void EndByInterrupt();

}  // namespace cli
