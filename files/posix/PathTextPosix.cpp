// Linux (any POSIX host): "/" is the only separator and "/" the only root; a backslash is an ordinary character
// of a name.
#include "files/PathText.h"

namespace files {

char PreferredSeparator() { return '/'; }

bool IsSeparator(char c) { return c == '/'; }

std::size_t RootLength(const Text& path) { return !path.empty() && path[0] == '/' ? 1 : 0; }

}  // namespace files
