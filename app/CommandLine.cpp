#include "app/CommandLine.h"

#include "base/Utf8.h"

namespace app {

namespace {

constexpr char kSeparator = ' ';
constexpr char kQuote = '"';

}  // namespace

std::int32_t SplitCommandLine(const std::string& text, std::vector<std::string>& list) {
  if (text.empty()) return 0;
  const std::size_t n = text.size();
  std::size_t p = 0;  // 0-based here
  std::int32_t count = 0;
  bool last = false;
  while (p < n && !last) {
    std::size_t start;
    std::size_t end;  // one past the argument's last byte
    if (text[p] == kQuote) {
      start = p + 1;
      auto closing = text.find(kQuote, start);
      if (closing == std::string::npos) {
        end = n;
        last = true;
      } else {
        end = closing;
        // Pass over the closing quote and the one character behind it.
        std::size_t behind = closing + 1;
        p = behind < n ? behind + base::Utf8CharacterLength(text, behind) : behind;
      }
    } else {
      start = p;
      auto space = text.find(kSeparator, p + 1);
      if (space == std::string::npos) {
        end = n;
        last = true;
      } else {
        end = space;
        p = space + 1;
      }
    }
    list.resize(static_cast<std::size_t>(count) + 1);
    list[static_cast<std::size_t>(count)] = text.substr(start, end - start);
    ++count;
  }
  return count;
}

}  // namespace app
