// Case rules that look at ASCII letters alone, for names and options whose meaning is ASCII
// ("BMP" is "bmp"); every other byte, UTF-8 included, is left as it is.
#pragma once

#include <string>
#include <string_view>

namespace fileio {

inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

}  // namespace fileio
