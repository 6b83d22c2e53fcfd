// Start-up of the desktop program: the program's arguments and the choice of its one window.
// Module1 is the program's module of plain procedures, and this is only its start-up part: the
// command-line splitting (SplitCommandLine) is in app/CommandLine.h, and the conversion
// (ProcessTarget, ProcessFile, ConvertFile) with the shared FileIOC object (FileIO) in
// convert/Conversion.h.
//
// Contract: ArgList and ArgCount are filled once, before Main runs, and never changed afterwards;
// they live for the whole run. The program's one FileIOC object is convert::FileIO(), shared with
// the conversion. An empty command line ends the program before Main, before any window-system
// object or FileIOC exists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/WindowSystem.h"

namespace app {

// The command-line arguments in command-line order, and their number.
extern std::vector<std::string> ArgList;
extern std::int32_t ArgCount;

// Shows the folder dialog when there is exactly one argument and it names an existing folder,
// else the progress window; returns without waiting. Needs ArgCount > 0.
void Main(ui::WindowSystem& windows);

}  // namespace app
