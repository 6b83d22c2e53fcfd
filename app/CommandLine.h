// The desktop program's command line: splitting one command-line text into paths, and its
// arguments as the platform hands them over. (The Windows console convention the command-line
// program splits by is base/CommandLine.h's SplitArguments.)
//
// Contract: nothing here fails. In SplitCommandLine the only separator is the single space
// character and the only quoting character is the double quote; a double quote matters only as the
// first character of an argument, and every space after the first of a run belongs to the next
// argument. Texts are UTF-8; spaces, tabs, quotes and backslashes never occur inside a multi-byte
// character, so the splitting works on whole characters: a well-formed UTF-8 sequence, or a byte
// that starts none (base::Utf8CharacterLength). No toolkit is involved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

// Splits `text` into `list` and returns the number of arguments stored. An empty text returns 0
// and leaves `list` untouched; otherwise `list` holds exactly the arguments afterwards. A quoted
// argument ends at the next double quote, and the character behind that quote is passed over
// whatever it is; without a closing quote it runs to the end of the text.
std::int32_t SplitCommandLine(const std::string& text, std::vector<std::string>& list);

// Fills `list` with the program's arguments as the platform hands them over, in order, and
// returns their number. On POSIX they come already split and are taken as they stand. On Windows
// they are the process's command-line text behind the program's name, split by SplitCommandLine;
// argc and argv are not used.
std::int32_t ReadCommandLine(int argc, char** argv, std::vector<std::string>& list);

}  // namespace app
