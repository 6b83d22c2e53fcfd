// A rule shared by FileIOC's implementation files: the check that a size or position fits the
// interface's 32 bits. Portable; private to fileio/. (The trailing-separator rule is
// WithoutTrailingSeparator, PathText.h.)
#pragma once

#include <cstdint>
#include <limits>

#include "fileio/FileSystemObject.h"
#include "fileio/access/PathText.h"
#include "fileio/Values.h"

namespace fileio {

// Converts a 64-bit size or position to the interface's 32 bits; throws when it does not fit.
inline std::int32_t Int32OrThrow(std::int64_t value) {
  if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min()) {
    throw PlatformError(0, "value does not fit in 32 bits");
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace fileio
