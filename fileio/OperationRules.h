// Rules shared by FileIOC's implementation files: the trailing-separator rule and the check that
// a size or position fits the interface's 32 bits. Portable; private to fileio/.
#pragma once

#include <cstdint>
#include <limits>

#include "FileSystemObject.h"
#include "PlatformConstants.h"
#include "Values.h"

namespace fileio {

// One trailing separator is removed; the root "/" is kept as it is.
inline Text WithoutTrailingSeparator(const Text& path) {
  if (path.size() > 1 && path.back() == kPathSeparator) return path.substr(0, path.size() - 1);
  return path;
}

// Converts a 64-bit size or position to the interface's 32 bits; throws when it does not fit.
inline std::int32_t Int32OrThrow(std::int64_t value) {
  if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min()) {
    throw PlatformError(0, "value does not fit in 32 bits");
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace fileio
