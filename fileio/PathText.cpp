/*
 * Splits and joins paths purely as text, keeping the root measured by RootLength whole.
 */
#include "PathText.h"

namespace fileio {

Text WithoutTrailingSeparator(const Text& path) {
  if (path.size() > RootLength(path) && IsSeparator(path.back())) return path.substr(0, path.size() - 1);
  return path;
}

std::size_t LastComponentStart(const Text& path) {
  const std::size_t root = RootLength(path);
  // For "a/bc" the scan stops at 2, just after the separator, so LastComponent gives "bc".
  for (std::size_t at = path.size(); at > root; --at) {
    if (IsSeparator(path[at - 1])) return at;
  }
  return root;
}

Text LastComponent(const Text& path) { return path.substr(LastComponentStart(path)); }

Text FolderPart(const Text& path) { return path.substr(0, LastComponentStart(path)); }

Text JoinPath(const Text& folder, const Text& name) {
  // Adding a separator to an empty folder would turn a relative name into a rooted one.
  if (folder.empty() || IsSeparator(folder.back())) return folder + name;
  return folder + PreferredSeparator() + name;
}

}  // namespace fileio
