// What the command-line program asks of the process and its terminal: its arguments, whether a
// standard stream is a terminal, the writing of text to standard output and error, and the words
// of --help on interrupts. Writing to a closed pipe does not end the process (the interrupt watch,
// base/Interrupts.h, sees to that); the write fails, and the program stops the run
// (ProgressLine.h). One implementation per platform (posix/, windows/).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace cli {

// The program's arguments as UTF-8 text, its own name first. On POSIX argv as given; on Windows
// the wide command line (argv there is in the ANSI code page, which loses every name outside it)
// split by base::SplitArguments, which reads a quoted folder with a trailing backslash ("C:\my
// data\") as typed, where the C runtime would take the backslash for an escaped quote; then, as
// the C runtime's wildcard expansion does, an unquoted argument with * or ? in its last component
// is replaced by the names it matches (kept as typed when it matches none), and "/?" is --help.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

enum class Stream { Input, Output, Error };

bool IsTerminal(Stream stream);

// How many columns a line of standard output may take on its terminal or console without being
// wrapped there; 0 when standard output is none (a file, a pipe) or its width is unknown.
std::size_t OutputColumns();

// True when the terminal on standard error can have a line redrawn in place (a carriage return,
// then "\033[K"), as the progress line is. POSIX: unless TERM is "dumb", as in Emacs' shell
// buffer, which shows each escape sequence as text. Windows: always, the console's own calls
// doing the redraw.
bool RedrawsInPlace();

// Writes `text` (UTF-8, whole lines or the progress line) to `stream`, standard output or error.
// To a file, a pipe or a POSIX terminal its bytes go as they are. To a Windows console it goes as
// UTF-16, so every script shows whatever the console's code page, and no escape sequence reaches
// the console: the one the progress line uses, "\033[K" (erase to the end of the line), is made
// by the console's own calls. Returns false when the write failed (the stream's error flag is
// then set, and ReaderGone() tells why).
bool WriteText(std::FILE* stream, std::string_view text);

// Opens the file at `path` (UTF-8) for reading its bytes as they are; "-" is standard input (on
// Windows switched to binary mode, so that no CR or Ctrl-Z is taken out). Null when it cannot be
// opened; `error` then says why.
std::FILE* OpenByteInput(const std::string& path, std::error_code& error);

// The last paragraph of --help, in the platform's words: the interrupts (which keys or signals,
// what the program does then, the status its caller is shown) and a reader of the report that
// goes away.
std::string_view InterruptHelp();

// Right after a write to a standard stream failed: true when it failed because the stream's
// reader has gone (a pipe closed at its other end), as errno or the system's last error tells.
bool ReaderGone();

}  // namespace cli
