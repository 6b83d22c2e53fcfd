// Text from outside (paths, option values) made safe to print on a terminal.
//
// Contract: one rule says which characters a terminal could act on, and both the text report
// (PrintablePath) and the JSON report (Json.h) escape exactly those: the C0 controls and DEL; the
// C1 controls U+0080 to U+009F; every byte that is no part of well-formed UTF-8 (among them 0x80
// to 0x9F, which a terminal in an 8-bit character set takes for C1 controls); and the
// bidirectional embeddings, overrides and isolates U+202A to U+202E and U+2066 to U+2069, which
// reorder what follows them on screen (so that "a<U+202E>txt.exe.txt" would show as if it ended
// in ".exe"). Everything else passes as it is, so a line of the text report is always valid
// UTF-8 (a Shift-JIS or Latin-1 name included) and can be copied from the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cli {

// True when the character at text[at], `length` bytes long (base::Utf8CharacterLength), is one
// that must not reach a terminal raw.
bool IsTerminalControl(std::string_view text, std::size_t at, std::size_t length);

// A path as the text report and the messages show it: backslashes and terminal controls escaped
// (\\, \n, \t, \r, and \xHH for each byte of any other control or outside UTF-8), so that a name
// can neither break its line, nor reach a terminal as a control, nor make its line invalid UTF-8;
// every other byte as it is. Where the backslash
// separates folders (Windows, whose names hold neither it nor control characters) it stays as it
// is. Elsewhere the escaping can be undone: the path's bytes can be read back from the text.
std::string PrintablePath(std::string_view path);

}  // namespace cli
