// The Windows API for the window layer's files and the Windows-only start-up and tests; no
// header that portable code includes reaches it (Win32WindowSystem.h does not include it).
// <windows.h> turns the names of Win32 functions into macros (CreateFile -> CreateFileW, ...),
// which would silently rename the file utility class's operations of those names; they are
// undefined here, and the layer calls the wide (W) functions by their full names.
#pragma once

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00  // Windows 10: per-monitor DPI awareness
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef UNICODE
#define UNICODE  // the resource and class-name macros in their wide form
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>

#undef CreateFile
#undef DeleteFile
#undef CopyFile
#undef MoveFile
#undef CreateFolder
#undef GetFileAttributes
#undef GetFileVersion
#undef GetUserName
#undef GetComputerName
#undef GetTempPath
#undef GetTempFileName
#undef FindFirstFile
#undef FindNextFile
#undef RemoveDirectory
#undef CreateDirectory
#undef GetCurrentDirectory

#include <string>
#include <string_view>

namespace ui::win32 {

// UTF-8 to UTF-16 and back, at the boundary to the API; malformed input turns into U+FFFD.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

}  // namespace ui::win32
