// Fuzz target: the version-resource reader behind GetFileVersion. Any bytes must yield no value
// or a version of four decimal numbers joined by dots, without a read outside the input (the
// sanitizer sees the input's exact bounds).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fileio/VersionResource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> copy(data, data + size);  // exact-size heap copy for the sanitizer
  auto version = fileio::ReadFileVersion(copy.data(), copy.size());
  if (!version) return 0;
  int dots = 0;
  for (char c : *version) {
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') std::abort();
  }
  if (dots != 3) std::abort();
  return 0;
}
