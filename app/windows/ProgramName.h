// Windows: where the arguments start in the process's command-line text.
#pragma once

#include <string_view>

namespace app {

// The text behind the program's own name and the blanks that follow it, as WinMain's command
// line is: the name is the first word, quoted or not (a quoted name ends at the next double quote,
// an unquoted one at the first space or tab).
std::wstring_view BehindProgramName(std::wstring_view command_line);

}  // namespace app
