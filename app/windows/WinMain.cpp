// The desktop program's entry on Windows (GUI subsystem, so no console opens).
#include "app/CommandLine.h"
#include "app/Module1.h"
#include "base/StandardDescriptors.h"
#include "ui/win32/Win32Api.h"
#include "ui/win32/Win32WindowSystem.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  if (!base::OpenStandardDescriptors()) return 1;  // as on POSIX; nothing to do on Windows
  app::ArgCount = app::ReadCommandLine(0, nullptr, app::ArgList);
  const bool from_menu = app::TakeMenuOption();
  if (app::ArgCount == 0 && !from_menu) return 0;  // ends at once: no window, no FileIOC
  ui::Win32WindowSystem windows;
  if (app::ArgCount == 0 && !app::ChooseFolder(windows)) return 0;  // the picker cancelled
  app::Main(windows);
  return windows.Run();
}
