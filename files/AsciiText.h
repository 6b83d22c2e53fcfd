// ASCII case in names and short texts: only the letters A to Z and a to z have a case; every
// other byte, those of UTF-8 characters included, stays as it is, whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace files {

// The byte with A to Z lowered.
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text with A to Z lowered.
inline std::string AsciiLowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = AsciiLower(c);
  return lowered;
}

}  // namespace files
