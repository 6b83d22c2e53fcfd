// The Windows API for the window layer's files and the Windows-only start-up and tests, over
// base/windows/WindowsHeader.h with the Windows 10 API, the wide resource macros and the
// common controls; no header that portable code includes reaches it (Win32WindowSystem.h does not
// include it).
#pragma once

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00  // Windows 10: per-monitor DPI awareness
#endif
#ifndef UNICODE
#define UNICODE  // the resource and class-name macros in their wide form
#endif
#include "base/windows/WindowsHeader.h"
#include <commctrl.h>

#include <string>
#include <string_view>

#include "base/windows/WideText.h"

namespace ui::win32 {

// UTF-8 to UTF-16 and back, at the boundary to the API; malformed input turns into U+FFFD.
inline std::wstring Widen(std::string_view text) { return base::WidenShown(text); }
using base::Narrow;

}  // namespace ui::win32
