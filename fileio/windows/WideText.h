// Windows only: UTF-8 text to UTF-16 and back, at the boundary of every Windows call, for the file
// layer and the window layer alike. Includes no Windows header.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace fileio::windows {

// What Widen does with text that is not UTF-8.
enum class Malformed {
  kThrow,    // throws PlatformError (ERROR_NO_UNICODE_TRANSLATION): a name must stay what it is
  kReplace,  // writes U+FFFD: a text to show
};

// Widen also throws PlatformError (ERROR_FILENAME_EXCED_RANGE) for text of 2 GiB or more. Narrow
// writes an unpaired surrogate as U+FFFD and throws nothing but std::bad_alloc (for text of 2^31
// units or more, which no call gives).
std::wstring Widen(std::string_view text, Malformed malformed = Malformed::kThrow);
std::string Narrow(std::wstring_view text);

// Widen under kThrow with its failure set in `error` instead of thrown (cleared on success); ""
// then. Throws nothing but std::bad_alloc.
std::wstring Widen(std::string_view text, std::error_code& error);

}  // namespace fileio::windows
