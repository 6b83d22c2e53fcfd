// The two types every part of fileio shares: Text, a std::string holding the platform's native
// path bytes, never re-encoded, and Byte, the unit of file contents.
#pragma once

#include <cstdint>
#include <string>

namespace fileio {

using Text = std::string;
using Byte = std::uint8_t;

}  // namespace fileio
