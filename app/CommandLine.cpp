#include "app/CommandLine.h"

#include <algorithm>

#include "fileio/access/Utf8.h"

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
        p = behind < n ? behind + fileio::Utf8CharacterLength(text, behind) : behind;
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

std::vector<TypedArgument> SplitTypedArguments(std::string_view text) {
  std::vector<TypedArgument> list;
  TypedArgument argument;
  bool started = false;  // a quote alone makes an (empty) argument
  bool quoted = false;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (c == '\\') {
      const std::size_t run_end = std::min(text.find_first_not_of('\\', at), text.size());
      std::size_t count = run_end - at;
      // Before a quote, half of them, the odd one kept: 2n and 2n + 1 are n and n + 1.
      if (run_end < text.size() && text[run_end] == kQuote) count = (count + 1) / 2;
      argument.text.append(count, '\\');
      started = true;
      at = run_end;
      continue;
    }
    if (c == kQuote) {
      quoted = !quoted;
      argument.quoted = true;
      started = true;
    } else if ((c == kSeparator || c == '\t') && !quoted) {
      if (started) list.push_back(std::move(argument));
      argument = TypedArgument();
      started = false;
    } else {
      argument.text += c;
      started = true;
    }
    ++at;
  }
  if (started) list.push_back(std::move(argument));
  return list;
}

void SplitArguments(std::string_view text, std::vector<std::string>& list) {
  for (auto& argument : SplitTypedArguments(text)) list.push_back(std::move(argument.text));
}

}  // namespace app
