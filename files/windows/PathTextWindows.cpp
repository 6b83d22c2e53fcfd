// Windows only: the platform's part of PathText.h. "\" and "/" both separate; the roots are a
// drive ("C:\", "C:/", and "C:" alone, which names the current folder of drive C), a share
// ("\\server\share\", either separator), a leading separator alone (the root of the current
// drive), and the same behind the "\\?\" and "\\.\" prefixes ("\\?\C:\", "\\?\UNC\server\share\").
#include "files/PathText.h"

namespace files {
namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The end of the component that starts at `at`, its separator included when there is one.
std::size_t PastComponent(const Text& path, std::size_t at) {
  while (at < path.size() && !IsSeparator(path[at])) ++at;
  return at < path.size() ? at + 1 : at;
}

// The length of a drive root at `at` ("C:\", "C:"), or 0.
std::size_t DriveRootLength(const Text& path, std::size_t at) {
  if (path.size() < at + 2 || !IsDriveLetter(path[at]) || path[at + 1] != ':') return 0;
  return path.size() > at + 2 && IsSeparator(path[at + 2]) ? 3 : 2;
}

}  // namespace

char PreferredSeparator() { return '\\'; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::size_t RootLength(const Text& path) {
  if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && (path[2] == '?' || path[2] == '.') &&
      IsSeparator(path[3])) {
    // "\\?\C:\", "\\?\UNC\server\share\", "\\.\device\"
    if (std::size_t drive = DriveRootLength(path, 4)) return 4 + drive;
    if (path.compare(4, 3, "UNC") == 0 && path.size() > 7 && IsSeparator(path[7])) {
      return PastComponent(path, PastComponent(path, 8));
    }
    return PastComponent(path, 4);
  }
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    return PastComponent(path, PastComponent(path, 2));  // "\\server\share\"
  }
  if (std::size_t drive = DriveRootLength(path, 0)) return drive;
  return !path.empty() && IsSeparator(path[0]) ? 1 : 0;
}

}  // namespace files
