// Start-up of the desktop program: the program's arguments and the choice of its one window.
// Module1 is the program's module of plain procedures, and this is only its start-up part: the
// command-line splitting (SplitCommandLine) is in app/CommandLine.h, and the conversion
// (ProcessTarget, ProcessFile, ConvertFile) with the shared FileIOC object (FileIO) in
// convert/Conversion.h.
//
// Contract: ArgList and ArgCount are filled once, before Main runs (by the command line, and by
// the folder picker a menu entry asks for), and never changed afterwards; they live for the whole
// run. The program's one FileIOC object is convert::FileIO(), shared with the conversion. An empty
// command line ends the program before Main, before any window-system object or FileIOC exists.
//
// The menu entries (the Start menu's and the desktop's shortcuts on Windows, the application
// menu's desktop entry on Linux) start the program with kMenuOption ahead of whatever is dropped
// on them. It is taken out before anything else looks at the arguments, so a drop behaves as
// without it; with nothing behind it, the program asks for a folder with the platform's own
// picker and shows the folder dialog on it, and a cancelled picker ends the program. A menu
// entry started with no path would otherwise end at once, which looks broken.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/WindowSystem.h"

namespace app {

// The command-line arguments in command-line order, and their number.
extern std::vector<std::string> ArgList;
extern std::int32_t ArgCount;

// The option only the menu entries pass, as their first argument.
inline constexpr char kMenuOption[] = "--choose-folder";

// When ArgList starts with kMenuOption: takes it out of ArgList and ArgCount and returns true.
bool TakeMenuOption();

// Shows the platform's folder picker; the folder chosen becomes ArgList's one entry. Returns false,
// ArgList left empty, when the user cancelled it. Needs ArgCount == 0.
bool ChooseFolder(ui::WindowSystem& windows);

// Shows the folder dialog when there is exactly one argument and it names an existing folder,
// else the progress window; returns without waiting. Needs ArgCount > 0.
void Main(ui::WindowSystem& windows);

}  // namespace app
