// The command lines of both programs: splitting one command-line text into paths (the desktop
// program's rule, and the Windows console convention the command-line program follows there), and
// the desktop program's arguments as the platform hands them over.
//
// Contract: nothing here fails. In SplitCommandLine the only separator is the single space
// character and the only quoting character is the double quote; a double quote matters only as the
// first character of an argument, and every space after the first of a run belongs to the next
// argument. Texts are UTF-8; spaces, tabs, quotes and backslashes never occur inside a multi-byte
// character, so the splitting works on whole characters: a well-formed UTF-8 sequence, or a byte
// that starts none (fileio's Utf8CharacterLength). No toolkit is involved.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// Splits `text` into `list` and returns the number of arguments stored. An empty text returns 0
// and leaves `list` untouched; otherwise `list` holds exactly the arguments afterwards. A quoted
// argument ends at the next double quote, and the character behind that quote is passed over
// whatever it is; without a closing quote it runs to the end of the text.
std::int32_t SplitCommandLine(const std::string& text, std::vector<std::string>& list);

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

// Fills `list` with the program's arguments as the platform hands them over, in order, and
// returns their number. On POSIX they come already split and are taken as they stand. On Windows
// they are the process's command-line text behind the program's name, split by SplitCommandLine;
// argc and argv are not used.
std::int32_t ReadCommandLine(int argc, char** argv, std::vector<std::string>& list);

}  // namespace app
