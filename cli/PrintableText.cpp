#include "cli/PrintableText.h"

#include <fmt/format.h>

#include "base/Utf8.h"
#include "files/PathText.h"

namespace cli {

bool IsTerminalControl(std::string_view text, std::size_t at, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  switch (length) {
    case 1: return byte(0) < 0x20 || byte(0) >= 0x7F;  // a byte of 0x80 or more alone is outside UTF-8
    case 2: return byte(0) == 0xC2 && byte(1) <= 0x9F;  // U+0080 to U+009F
    case 3:
      return byte(0) == 0xE2 && ((byte(1) == 0x80 && byte(2) >= 0xAA && byte(2) <= 0xAE) ||  // U+202A to U+202E
                                 (byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9));   // U+2066 to U+2069
    default: return false;
  }
}

std::string PrintablePath(std::string_view path) {
  std::string shown;
  shown.reserve(path.size());
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t length = base::Utf8CharacterLength(path, at);
    const char first = path[at];
    if (first == '\\' && !files::IsSeparator(first)) shown += "\\\\";
    else if (first == '\n') shown += "\\n";
    else if (first == '\t') shown += "\\t";
    else if (first == '\r') shown += "\\r";
    else if (IsTerminalControl(path, at, length)) {
      for (std::size_t i = 0; i < length; ++i) {
        shown += fmt::format("\\x{:02x}", static_cast<unsigned char>(path[at + i]));
      }
    } else shown.append(path, at, length);
    at += length;
  }
  return shown;
}

}  // namespace cli
