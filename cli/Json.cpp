#include "cli/Json.h"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>

#include "fileio/Utf8.h"

namespace cli {
using fileio::Utf8SequenceLength;

bool IsValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = Utf8SequenceLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  json.reserve(text.size() + 2);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = Utf8SequenceLength(text, at);
    if (length == 0) {
      json += "\\ufffd";
      at += 1;
      continue;
    }
    char c = text[at];
    if (length > 1) json.append(text.substr(at, length));
    else if (c == '"') json += "\\\"";
    else if (c == '\\') json += "\\\\";
    else if (c == '\n') json += "\\n";
    else if (c == '\r') json += "\\r";
    else if (c == '\t') json += "\\t";
    else if (static_cast<std::uint8_t>(c) < 0x20 || c == 0x7F)
      json += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    else json += c;
    at += length;
  }
  json += '"';
  return json;
}

std::string JsonPathMembers(std::string_view name, std::string_view path) {
  std::string members = fmt::format("\"{}\":{}", name, JsonString(path));
  if (!IsValidUtf8(path)) {
    members += fmt::format(",\"{}_hex\":\"", name);
    for (char c : path) members += fmt::format("{:02x}", static_cast<std::uint8_t>(c));
    members += '"';
  }
  return members;
}

}  // namespace cli
