// Fuzz target: SplitCommandLine. Any text must split without a crash, the count must be the
// number of entries, an empty text must leave the list untouched, and the result must agree with
// a plain restatement of the splitting rule: an argument starting with a double quote runs to the
// next one (the character after it is passed over) or to the end; any other runs to the next space.
// A character is one well-formed UTF-8 sequence (as fileio reads them), or a single byte that
// starts none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "base/Utf8.h"

namespace {

std::vector<std::string> Reference(const std::string& text) {
  std::vector<std::string> arguments;
  std::size_t p = 0;
  while (p < text.size()) {
    if (text[p] == '"') {
      auto close = text.find('"', p + 1);
      if (close == std::string::npos) {
        arguments.push_back(text.substr(p + 1));
        break;
      }
      arguments.push_back(text.substr(p + 1, close - p - 1));
      p = close + 1 < text.size() ? close + 1 + base::Utf8CharacterLength(text, close + 1) : close + 1;
    } else {
      auto space = text.find(' ', p + 1);
      if (space == std::string::npos) {
        arguments.push_back(text.substr(p));
        break;
      }
      arguments.push_back(text.substr(p, space - p));
      p = space + 1;
    }
  }
  return arguments;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> list{"kept"};
  std::int32_t count = app::SplitCommandLine(text, list);
  if (text.empty()) {
    if (count != 0 || list != std::vector<std::string>{"kept"}) std::abort();
    return 0;
  }
  if (count < 0 || static_cast<std::size_t>(count) != list.size()) std::abort();
  if (list != Reference(text)) std::abort();
  return 0;
}
