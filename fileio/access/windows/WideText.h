// Windows only: UTF-8 text to UTF-16 and back, at the boundary of every Windows call, for the file
// layer and the window layer alike. Includes no Windows header. These forms throw nothing but
// std::bad_alloc; the form that throws PlatformError is fileio/windows/ThrowingWideText.h's.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace fileio::windows {

// What Widen does with text that is not UTF-8 (kThrow: the throwing form throws).
enum class Malformed {
  kThrow,    // fails (ERROR_NO_UNICODE_TRANSLATION): a name must stay what it is
  kReplace,  // writes U+FFFD: a text to show
};

// Narrow writes an unpaired surrogate as U+FFFD and throws nothing but std::bad_alloc (for text
// of 2^31 units or more, which no call gives).
std::string Narrow(std::wstring_view text);

// `text` as UTF-16, with its failure set in `error` (cleared on success); "" then. Text of 2 GiB
// or more fails too (ERROR_FILENAME_EXCED_RANGE).
std::wstring Widen(std::string_view text, Malformed malformed, std::error_code& error);
// Widen under kThrow.
std::wstring Widen(std::string_view text, std::error_code& error);

}  // namespace fileio::windows
