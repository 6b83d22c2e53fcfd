// JSON text for the machine-readable report: strings, and paths given back exactly.
//
// Paths are byte strings and need not be UTF-8. A path that is valid UTF-8 is written as a JSON
// string that decodes to exactly its bytes. For any other path the string is only a readable
// form (each byte that is not part of valid UTF-8 shown as U+FFFD), and a second member,
// "<name>_hex", holds every byte of the path as two lower-case hex digits; a reader takes the
// bytes from that member whenever it is present.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF).
bool IsValidUtf8(std::string_view text);

// `text` as a quoted JSON string; bytes outside valid UTF-8 become U+FFFD, and the terminal
// controls of PrintableText.h are written as \u escapes, so that a JSON line on a terminal is as
// safe as a text one and still decodes to the same text.
std::string JsonString(std::string_view text);

// `"name":"..."`, followed by `,"name_hex":"..."` when `path` is not valid UTF-8.
std::string JsonPathMembers(std::string_view name, std::string_view path);

}  // namespace cli
