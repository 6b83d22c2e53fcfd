// The interrupt watch both programs run: Ctrl-C and the signals that end a session or a service
// end a run between files, never in the middle of one.
//
// Contract: StartInterruptWatch() is called once, before any other thread is started. From then
// on SIGINT, SIGTERM and SIGHUP no longer end the process at once: they are taken by one watching
// thread, which sets Interrupted() and calls the given function, so that the work under way can
// finish and clean up; once it has, EndByInterrupt() ends the process by the signal that arrived,
// so that its caller sees the death by that signal (a shell loop stops on Ctrl-C). A signal that
// was ignored when the program started (nohup) stays ignored. When no watching thread can be
// started, the signals keep their default actions. Writing to a closed pipe no longer ends the
// process either; the write fails, and the caller sees it. On Windows the interrupts are Ctrl-C
// and Ctrl-Break, taken by a console control handler, and EndByInterrupt() ends the process with
// STATUS_CONTROL_C_EXIT, as the system's own handler would. One implementation per platform
// (posix/, windows/).
#pragma once

#include <functional>

namespace base {

// `on_interrupt` runs on the watching thread, once, at the first interrupt.
void StartInterruptWatch(std::function<void()> on_interrupt);

// True once an interrupt has arrived.
bool Interrupted();

// After an interrupt: gives the signal that arrived its default action back and raises it again.
// Returns only where that does not end the process (no interrupt has arrived).
void EndByInterrupt();

}  // namespace base
