// Fuzz target: the globs of --exclude. The input is a pattern, a newline and a path. Any pattern
// matches in bounded time without a crash; a pattern without "*" or "?" matches exactly the path
// equal to it, and "**" matches every path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "convert/Selection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto newline = input.find('\n');
  std::string_view pattern = input.substr(0, newline);
  std::string_view path = newline == std::string_view::npos ? input : input.substr(newline + 1);

  const bool matches = convert::GlobMatches(pattern, path);
  if (pattern.find_first_of("*?") == std::string_view::npos && matches != (pattern == path)) std::abort();
  if (!convert::GlobMatches("**", path)) std::abort();
  convert::Selection selection;
  selection.Exclude(pattern);
  (void)selection.Excludes(path, true);
  return 0;
}
