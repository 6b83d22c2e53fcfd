// shell-verb CLASS VERB PATH: runs a shell verb of a registry class on PATH the way Explorer's
// right-click menu does, through ShellExecuteEx: the verb's command line is read from
// HKEY_CLASSES_ROOT\CLASS\shell\VERB\command, its %1 expanded to PATH, and the program started.
// Waits for the program and exits with its status (255 where it could not be started).
#include "base/windows/WindowsHeader.h"

#include <shellapi.h>  // after the Windows header

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fputs("usage: shell-verb CLASS VERB PATH\n", stderr);
    return 2;
  }
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_CLASSNAME | SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpClass = argv[1];
  info.lpVerb = argv[2];
  info.lpFile = argv[3];
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info) || info.hProcess == nullptr) {
    std::fprintf(stderr, "shell-verb: ShellExecuteEx failed (%lu)\n", GetLastError());
    return 255;
  }
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD status = 255;
  GetExitCodeProcess(info.hProcess, &status);
  CloseHandle(info.hProcess);
  return static_cast<int>(status);
}
