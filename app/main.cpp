// The desktop program's entry.
#include <QApplication>

#include "app/CommandLine.h"
#include "app/Module1.h"
#include "ui/qt/QtWindowSystem.h"
#include "cli/StandardDescriptors.h"

int main(int argc, char** argv) {
  // Before anything opens a file: a closed standard stream must not lend its number to an output.
  if (!cli::OpenStandardDescriptors()) return 1;
  app::ArgCount = app::ReadCommandLine(argc, argv, app::ArgList);
  if (app::ArgCount == 0) return 0;  // ends at once: no window, no FileIOC

  // Every argument is a path: Qt is given the program's name only, so that it takes none of them
  // (-style, -platform, -display, ...) for an option of its own.
  int toolkit_argc = 1;
  char* toolkit_argv[] = {argv[0], nullptr};
  QApplication application(toolkit_argc, toolkit_argv);
  ui::QtWindowSystem windows;
  app::Main(windows);
  return windows.Run();
}
