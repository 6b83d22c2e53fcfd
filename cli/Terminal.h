// What the command-line program asks of the process and its terminal: whether a standard stream
// is a terminal, and the interrupt watch.
//
// Contract: StartInterruptWatch() is called once, before any other thread is started. From then
// on SIGINT, SIGTERM and SIGHUP no longer end the process: they are taken by one watching thread,
// which sets Interrupted() and calls the given function, so that the work under way can finish
// and clean up. Writing to a closed pipe no longer ends the process either; the write fails and
// the program reports it at the end. One implementation per platform (posix/).
#pragma once

#include <functional>

namespace cli {

enum class Stream { Input, Output, Error };

bool IsTerminal(Stream stream);

// `on_interrupt` runs on the watching thread, once, at the first interrupt.
void StartInterruptWatch(std::function<void()> on_interrupt);

// True once an interrupt has arrived.
bool Interrupted();

}  // namespace cli
