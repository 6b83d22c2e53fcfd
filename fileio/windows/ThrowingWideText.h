// Windows only: the throwing form of Widen (fileio/access/windows/WideText.h), for the
// file-system object's side, the window layer and the console.
#pragma once

#include <string>
#include <string_view>

#include "fileio/access/windows/WideText.h"

namespace fileio::windows {

// `text` as UTF-16; throws PlatformError where the error-code form fails (under kThrow, for text
// that is not UTF-8; under either, for text of 2 GiB or more).
std::wstring Widen(std::string_view text, Malformed malformed = Malformed::kThrow);

}  // namespace fileio::windows
