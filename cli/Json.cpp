#include "cli/Json.h"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>

#include "base/Utf8.h"
#include "cli/PrintableText.h"

namespace cli {

namespace {

// The code point of the well-formed sequence of 1 to 3 bytes at text[at].
unsigned CodePoint(std::string_view text, std::size_t at, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(text[at + i])); };
  if (length == 1) return byte(0);
  // The bytes C2 85 give 2 << 6 | 5, which is 0x85.
  if (length == 2) return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
  return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = base::Utf8SequenceLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  json.reserve(text.size() + 2);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = base::Utf8SequenceLength(text, at);
    if (length == 0) {
      json += "\\ufffd";
      at += 1;
      continue;
    }
    char c = text[at];
    if (c == '"') json += "\\\"";
    else if (c == '\\') json += "\\\\";
    else if (c == '\n') json += "\\n";
    else if (c == '\r') json += "\\r";
    else if (c == '\t') json += "\\t";
    else if (IsTerminalControl(text, at, length)) json += fmt::format("\\u{:04x}", CodePoint(text, at, length));
    else json.append(text, at, length);
    at += length;
  }
  json += '"';
  return json;
}

std::string JsonPathMembers(std::string_view name, std::string_view path) {
  std::string members = fmt::format("\"{}\":{}", name, JsonString(path));
  if (!IsValidUtf8(path)) {
    members += fmt::format(",\"{}_hex\":\"", name);
    // The cast keeps bytes from 0x80 up from turning negative where char is signed.
    for (char c : path) members += fmt::format("{:02x}", static_cast<std::uint8_t>(c));
    members += '"';
  }
  return members;
}

}  // namespace cli
