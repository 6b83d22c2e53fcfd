#include "fileio/NamePattern.h"

#include "base/Utf8.h"

namespace fileio {
namespace {

// Splits text into characters as the pattern sees them (see NamePattern.h).
std::vector<char32_t> DecodeCharacters(std::string_view text) {
  // An invalid byte b becomes 0x110000 + b: above every code point, and distinct per byte.
  constexpr char32_t kInvalidBase = 0x110000;
  static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  std::vector<char32_t> characters;
  characters.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = base::Utf8SequenceLength(text, i);
    if (length == 0) {
      characters.push_back(kInvalidBase + lead);
      ++i;
      continue;
    }
    char32_t code = lead & kLeadBits[length];
    for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    characters.push_back(code);
    i += length;
  }
  return characters;
}

}  // namespace

bool NamePattern::Token::Accepts(char32_t character) const {
  switch (kind) {
    case Kind::Literal: return character == literal;
    case Kind::AnyOne: return true;
    case Kind::Digit: return character >= U'0' && character <= U'9';
    case Kind::List: {
      bool listed = false;
      for (const auto& range : ranges) listed = listed || (character >= range.low && character <= range.high);
      return listed != negated;
    }
    case Kind::AnyRun: break;
  }
  return false;
}

std::optional<NamePattern> NamePattern::Compile(std::string_view pattern) {
  auto characters = DecodeCharacters(pattern);
  NamePattern compiled;
  std::size_t i = 0;
  while (i < characters.size()) {
    char32_t c = characters[i++];
    Token token{};
    if (c == U'?') {
      token.kind = Token::Kind::AnyOne;
    } else if (c == U'*') {
      // A run of stars is one star; this also keeps the matching table small.
      if (!compiled.tokens_.empty() && compiled.tokens_.back().kind == Token::Kind::AnyRun) continue;
      token.kind = Token::Kind::AnyRun;
    } else if (c == U'#') {
      token.kind = Token::Kind::Digit;
    } else if (c == U'[') {
      token.kind = Token::Kind::List;
      if (i < characters.size() && characters[i] == U'!') {
        token.negated = true;
        ++i;
      }
      bool closed = false;
      while (i < characters.size()) {
        char32_t item = characters[i];
        if (item == U']') {
          closed = true;
          ++i;
          break;
        }
        // "x-y" is a range; a "-" met on its own (first, last, or after a range) is itself.
        bool range =
            item != U'-' && i + 2 < characters.size() && characters[i + 1] == U'-' && characters[i + 2] != U']';
        if (range) {
          char32_t high = characters[i + 2];
          if (high < item) return std::nullopt;
          token.ranges.push_back({item, high});
          i += 3;
        } else {
          token.ranges.push_back({item, item});
          ++i;
        }
      }
      if (!closed) return std::nullopt;
      // "[]" matches the empty run: it adds nothing to match.
      if (token.ranges.empty() && !token.negated) continue;
    } else {
      token.kind = Token::Kind::Literal;
      token.literal = c;
    }
    compiled.tokens_.push_back(std::move(token));
  }
  return compiled;
}

bool NamePattern::Matches(std::string_view name) const {
  auto characters = DecodeCharacters(name);
  const std::size_t n = characters.size();
  // reach[j]: the tokens so far match the first j characters.
  std::vector<char> reach(n + 1, 0), next(n + 1, 0);
  reach[0] = 1;
  for (const auto& token : tokens_) {
    if (token.kind == Token::Kind::AnyRun) {
      char any = 0;
      for (std::size_t j = 0; j <= n; ++j) {
        any = any || reach[j];
        next[j] = any;
      }
    } else {
      next[0] = 0;
      for (std::size_t j = 0; j < n; ++j) next[j + 1] = reach[j] && token.Accepts(characters[j]);
    }
    reach.swap(next);
  }
  return reach[n] != 0;
}

}  // namespace fileio
