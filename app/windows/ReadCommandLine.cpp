// Windows: the process has one command-line text (GetCommandLineW); the arguments are the text
// behind the program's name, split by SplitCommandLine and taken to UTF-8. argc and argv, which
// the C runtime splits by other rules, are not used.
#include "app/CommandLine.h"
#include "app/windows/ProgramName.h"
#include "ui/win32/Win32Api.h"

namespace app {

std::wstring_view BehindProgramName(std::wstring_view command_line) {
  std::size_t end;
  if (!command_line.empty() && command_line.front() == L'"') {
    end = command_line.find(L'"', 1);
    end = end == std::wstring_view::npos ? command_line.size() : end + 1;
  } else {
    end = command_line.find_first_of(L" \t");
    if (end == std::wstring_view::npos) end = command_line.size();
  }
  const std::size_t start = command_line.find_first_not_of(L" \t", end);
  return start == std::wstring_view::npos ? std::wstring_view() : command_line.substr(start);
}

std::int32_t ReadCommandLine(int, char**, std::vector<std::string>& list) {
  return SplitCommandLine(ui::win32::Narrow(BehindProgramName(GetCommandLineW())), list);
}

}  // namespace app
