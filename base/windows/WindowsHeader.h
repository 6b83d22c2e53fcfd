// Windows only: the one place that includes <windows.h>, for the file layers (FilePrimitives.h,
// HostHelpers.h), the window layer (ui/win32/Win32Api.h), the console (cli/windows/) and the
// Windows tests and their helper programs alike; the rest of the API (<shellapi.h>, <objbase.h>,
// <commctrl.h>) is included after it. A file that wants more of the API (a newer _WIN32_WINNT,
// UNICODE) defines that before it includes this.
//
// <windows.h> turns the names of Win32 functions into macros (CreateFile -> CreateFileW, ...),
// which would silently rename the file utility class's operations of those names; they are
// undefined here. Callers use the wide (W) functions by their full names, so any name works
// whatever the ANSI code page.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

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
