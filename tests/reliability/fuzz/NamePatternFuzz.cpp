// Fuzz target: the name pattern of EnumFile's filter. The input is a pattern, a newline and a
// name. Any pattern must compile or be refused without a crash, match in bounded time, and a
// pattern without special characters must match exactly the name equal to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fileio/NamePattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto newline = input.find('\n');
  std::string_view pattern = input.substr(0, newline);
  std::string_view name = newline == std::string_view::npos ? input : input.substr(newline + 1);

  auto compiled = fileio::NamePattern::Compile(pattern);
  if (!compiled) return 0;
  bool matches = compiled->Matches(name);
  if (pattern.find_first_of("?*#[") == std::string_view::npos && matches != (pattern == name)) std::abort();
  if (!fileio::NamePattern::Compile("*")->Matches(name)) std::abort();
  return 0;
}
