#include "base/CommandLine.h"

#include <algorithm>

namespace base {

std::wstring_view BehindProgramName(std::wstring_view command_line) {
  std::size_t end;
  if (!command_line.empty() && command_line.front() == L'"') {
    end = command_line.find(L'"', 1);
    end = end == std::wstring_view::npos ? command_line.size() : end + 1;
  } else {
    end = command_line.find_first_of(L" \t");
    if (end == std::wstring_view::npos) end = command_line.size();
  }
  const std::size_t start = command_line.find_first_not_of(L" \t", end);
  return start == std::wstring_view::npos ? std::wstring_view() : command_line.substr(start);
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
      if (run_end < text.size() && text[run_end] == '"') count = (count + 1) / 2;
      argument.text.append(count, '\\');
      started = true;
      at = run_end;
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
      argument.quoted = true;
      started = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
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

}  // namespace base
