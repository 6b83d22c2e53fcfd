// POSIX only: constants of the host's paths.
#pragma once

namespace fileio {

// The folder separator. Every rule that speaks of "the separator" uses this one; on POSIX a
// backslash is an ordinary character of a name.
inline constexpr char kPathSeparator = '/';

}  // namespace fileio
