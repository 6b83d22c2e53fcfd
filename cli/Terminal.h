// What the command-line program asks of the process and its terminal: its arguments, whether a
// standard stream is a terminal, and the interrupt watch.
//
// Contract: StartInterruptWatch() is called once, before any other thread is started. From then
// on SIGINT, SIGTERM and SIGHUP no longer end the process: they are taken by one watching thread,
// which sets Interrupted() and calls the given function, so that the work under way can finish
// and clean up. Writing to a closed pipe no longer ends the process either; the write fails and
// the program reports it at the end. On Windows Ctrl-C and Ctrl-Break are the interrupts (taken
// by a console control handler). One implementation per platform (posix/, windows/).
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

}  // namespace cli
