// The two types every file layer shares: Text, a std::string holding the platform's native
// path bytes, never re-encoded, and Byte, the unit of file contents.
#pragma once

#include <cstdint>
#include <string>

namespace files {

using Text = std::string;
using Byte = std::uint8_t;

}  // namespace files
