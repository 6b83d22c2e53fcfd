// What the command-line program asks of the process and its terminal: whether a standard stream
// is a terminal, the interrupt watch, and the end by an interrupt.
//
// Contract: StartInterruptWatch() is called once, before any other thread is started. From then
// on SIGINT, SIGTERM and SIGHUP no longer end the process at once: they are taken by one watching
// thread, which sets Interrupted() and calls the given function, so that the work under way can
// finish and clean up; once it has, EndByInterrupt() ends the process by the signal that arrived,
// so that its caller sees the death by that signal (a shell loop stops on Ctrl-C). A signal that
// was ignored when the program started (nohup) stays ignored. When no watching thread can be
// started, the signals keep their default actions. Writing to a closed pipe no longer ends the
// process either; the write fails and the program reports it at the end. One implementation per
// platform (posix/).
#pragma once

#include <functional>

namespace cli {

enum class Stream { Input, Output, Error };

bool IsTerminal(Stream stream);

// `on_interrupt` runs on the watching thread, once, at the first interrupt.
void StartInterruptWatch(std::function<void()> on_interrupt);

// True once an interrupt has arrived.
bool Interrupted();

// After an interrupt: gives the signal that arrived its default action back and raises it again.
// Returns only where that does not end the process (no interrupt has arrived).
void EndByInterrupt();

}  // namespace cli
