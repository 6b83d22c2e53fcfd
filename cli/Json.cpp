#include "Json.h"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>

namespace cli {
namespace {

// The length of the well-formed UTF-8 sequence at text[at], or 0 when none starts there.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = SequenceLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  json.reserve(text.size() + 2);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = SequenceLength(text, at);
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
    else if (static_cast<std::uint8_t>(c) < 0x20 || c == 0x7F) json += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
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
