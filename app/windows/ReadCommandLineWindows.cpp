// Windows: the process has one command-line text (GetCommandLineW); the arguments are the text
// behind the program's name, split by SplitCommandLine and taken to UTF-8. argc and argv, which
// the C runtime splits by other rules, are not used.
#include "app/CommandLine.h"
#include "base/CommandLine.h"
#include "base/windows/WideText.h"
#include "base/windows/WindowsHeader.h"

namespace app {

std::int32_t ReadCommandLine(int, char**, std::vector<std::string>& list) {
  return SplitCommandLine(base::Narrow(base::BehindProgramName(::GetCommandLineW())), list);
}

}  // namespace app
