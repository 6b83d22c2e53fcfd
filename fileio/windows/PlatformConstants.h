// Windows only: constants of the host's paths.
#pragma once

namespace fileio {

// The separator the layer writes. Windows also takes "/" between folders: the path-text rules
// (PathText.h) accept both.
inline constexpr char kPathSeparator = '\\';

}  // namespace fileio
