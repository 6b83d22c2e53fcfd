// The name pattern of EnumFile's filter.
//
// A pattern is matched against a whole name, with exact comparison of characters by their codes:
// "?" is any one character, "*" any run (the empty one too), "#" one digit 0-9, and a bracket list
// "[...]" one character listed ("[!...]": one not listed). In a list, "a-z" is a range by code,
// lower first; a "-" first (after the "!") or last stands for itself, as do "[", "?", "#" and "*";
// "[]" matches the empty run. Everything else matches only itself. A list that is not closed, or a
// range whose first character has the higher code, makes the pattern invalid.
//
// Names and patterns are UTF-8 where they can be: a character is one decoded code point, and a
// byte that is not part of valid UTF-8 is a character of its own, distinct from every code point.
// Matching takes time proportional to the product of the two lengths, whatever the pattern.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace fileio {

class NamePattern {
 public:
  // The compiled pattern, or nothing when the pattern is invalid.
  static std::optional<NamePattern> Compile(std::string_view pattern);

  bool Matches(std::string_view name) const;

 private:
  struct Range {
    char32_t low, high;
  };
  struct Token {
    enum class Kind { Literal, AnyOne, AnyRun, Digit, List } kind;
    char32_t literal = 0;
    bool negated = false;       // for List
    std::vector<Range> ranges;  // for List
    bool Accepts(char32_t character) const;
  };

  std::vector<Token> tokens_;
};

}  // namespace fileio
