// Windows only: UTF-8 text to UTF-16 and back, at the boundary of every Windows call, for the file
// layers, the window layer and the console alike. Includes no Windows header. Nothing here throws
// but std::bad_alloc.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace base {

// `text` as UTF-8; an unpaired surrogate becomes U+FFFD. Throws std::bad_alloc for text of 2^31
// units or more, which no call gives.
std::string Narrow(std::wstring_view text);

// `text` as UTF-16, for a name that must stay what it is: text that is not UTF-8 fails
// (ERROR_NO_UNICODE_TRANSLATION), and so does text of 2 GiB or more (ERROR_FILENAME_EXCED_RANGE);
// the failure is set in `error` (cleared on success), and "" returned.
std::wstring Widen(std::string_view text, std::error_code& error);

// `text` as UTF-16, for a text to show: what is not UTF-8 becomes U+FFFD. Throws std::bad_alloc
// for text of 2 GiB or more, as Narrow does.
std::wstring WidenShown(std::string_view text);

}  // namespace base
