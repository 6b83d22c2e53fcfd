// The Windows command line's text, read the same way by both programs: where the arguments start
// behind the program's name, and the console convention the command-line program splits them by.
// Portable text rules (no Windows header); only the Windows builds call them on a real command
// line, but they are tested everywhere. Nothing here fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace base {

// The text behind the program's own name and the blanks that follow it, as WinMain's command
// line is: the name is the first word, quoted or not (a quoted name ends at the next double quote,
// an unquoted one at the first space or tab).
std::wstring_view BehindProgramName(std::wstring_view command_line);

// Splits a console program's command-line text (behind its name) and appends the arguments to
// `list`, by the convention of the C runtime, which the shells and the programs that start others
// write for: blanks (spaces and tabs) outside double quotes separate arguments; a double quote
// opens or closes a quoted stretch and is dropped; backslashes are themselves, except before a
// double quote, where 2n of them are n. One difference: no Windows name holds a double quote, so
// none is ever taken into an argument. Where the runtime reads 2n + 1 backslashes and a quote as n
// backslashes and a quote inside the argument, the last backslash stays a backslash and the quote
// still opens or closes: "C:\my data\" is C:\my data\, as typed, and not C:\my data".
void SplitArguments(std::string_view text, std::vector<std::string>& list);

// One argument of a console program's command line, and whether any part of it was quoted: the C
// runtime's wildcard expansion passes over a quoted argument, so `"*.txt"` is the name as typed.
struct TypedArgument {
  std::string text;
  bool quoted = false;
};
// Splits as SplitArguments does, keeping each argument's quoting.
std::vector<TypedArgument> SplitTypedArguments(std::string_view text);

}  // namespace base
