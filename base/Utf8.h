// UTF-8 as the project reads it: names are byte strings that are UTF-8 where they can be.
#pragma once

#include <cstddef>
#include <string_view>

namespace base {

// The length of the well-formed UTF-8 sequence that starts at text[at] (1 to 4), or 0 when none
// starts there: a stray or invalid byte, an overlong form, a surrogate, a value above U+10FFFF,
// or a sequence cut short by the end of the text.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

// The length of the character that starts at text[at] (at < text.size()) where a byte that starts
// no well-formed sequence is a character of its own: Utf8SequenceLength, or 1 where that is 0.
inline std::size_t Utf8CharacterLength(std::string_view text, std::size_t at) {
  std::size_t length = Utf8SequenceLength(text, at);
  return length == 0 ? 1 : length;
}

}  // namespace base
