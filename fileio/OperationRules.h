// The rules shared by FileIOC's implementation files: the trailing-separator rule of the folder
// operations, the check that a size or position fits the interface's 32 bits, and a file's length
// as the operations on its bytes ask it. Portable; private to fileio/.
#pragma once

#include <cstdint>
#include <limits>
#include <system_error>

#include "fileio/BinaryFile.h"
#include "fileio/FileSystemObject.h"
#include "fileio/Values.h"
#include "files/PathText.h"

namespace fileio {

// The path with one trailing separator removed ("a/b/" is "a/b", "a/b//" is "a/b/"), as the folder
// operations take their folder; a root is kept as it is. (The lower file API's own rule,
// WithoutTrailingSeparators, removes them all.)
inline Text TrailingSeparatorRule(const Text& path) {
  if (path.size() > files::RootLength(path) && files::IsSeparator(path.back())) return path.substr(0, path.size() - 1);
  return path;
}

// Converts a 64-bit size or position to the interface's 32 bits; throws when it does not fit.
inline std::int32_t Int32OrThrow(std::int64_t value) {
  if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min()) {
    throw PlatformError(0, "value does not fit in 32 bits");
  }
  return static_cast<std::int32_t>(value);
}

// The length of the file at the path (FileLength); throws when there is no file.
inline std::int64_t LengthOf(const Text& path) {
  std::error_code error;
  const std::int64_t length = FileLength(path, error);
  RaiseIf(error);
  return length;
}

}  // namespace fileio
