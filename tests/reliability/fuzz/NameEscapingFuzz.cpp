// Fuzz target: how the report shows a name. The input is the name, any bytes. Its text form must
// be valid UTF-8, hold no character a terminal acts on (C0, DEL, C1, the bidirectional
// embeddings, overrides and isolates) and read back to the name; its JSON line must be valid
// UTF-8, parse, hold no such character either, and give the name back (from the "_hex" member
// where there is one). The checks decode by themselves, not with the product's escaping rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/Utf8.h"
#include "cli/Json.h"
#include "cli/PrintableText.h"
#include "files/PathText.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::uint32_t CodePoint(std::string_view text, std::size_t at, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[at + i])); };
  switch (length) {
    case 1: return byte(0);
    case 2: return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3: return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default: return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
  }
}

bool Dangerous(std::uint32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// `text` is well-formed UTF-8, and none of its characters is dangerous.
void CheckUtf8WithoutControl(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = base::Utf8SequenceLength(text, at);
    Check(length != 0);
    Check(!Dangerous(CodePoint(text, at, length)));
    at += length;
  }
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes the text escaping: \\, \n, \t, \r and \xHH.
std::string Unescaped(std::string_view shown) {
  std::string name;
  for (std::size_t at = 0; at < shown.size(); ++at) {
    if (shown[at] != '\\') {
      name += shown[at];
      continue;
    }
    Check(at + 1 < shown.size());
    const char kind = shown[++at];
    if (kind == '\\') name += '\\';
    else if (kind == 'n') name += '\n';
    else if (kind == 't') name += '\t';
    else if (kind == 'r') name += '\r';
    else {
      Check(kind == 'x' && at + 2 < shown.size() && Hex(shown[at + 1]) >= 0 && Hex(shown[at + 2]) >= 0);
      name += static_cast<char>(Hex(shown[at + 1]) * 16 + Hex(shown[at + 2]));
      at += 2;
    }
  }
  return name;
}

void AppendUtf8(std::string& text, std::uint32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | c >> 6);
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | c >> 12);
    text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | c >> 18);
    text += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A small JSON reader for what the report writes: an object whose members are strings.
class JsonObject {
 public:
  explicit JsonObject(std::string_view text) : text_(text) {}

  // The value of member `wanted`, if the object has it; aborts on anything that is no valid JSON.
  std::optional<std::string> Member(std::string_view wanted) {
    at_ = 0;
    std::optional<std::string> found;
    Expect('{');
    for (bool first = true; Peek() != '}'; first = false) {
      if (!first) Expect(',');
      std::string name = String();
      Expect(':');
      std::string value = String();
      if (name == wanted) found = value;
    }
    Expect('}');
    Check(at_ == text_.size());
    return found;
  }

 private:
  char Peek() const {
    Check(at_ < text_.size());
    return text_[at_];
  }
  void Expect(char c) {
    Check(Peek() == c);
    ++at_;
  }
  std::uint32_t Hex4() {
    Check(at_ + 4 <= text_.size());
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = Hex(text_[at_++]);
      Check(digit >= 0);
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
  }
  std::string String() {
    Expect('"');
    std::string value;
    for (;;) {
      const char c = Peek();
      if (c == '"') break;
      if (c != '\\') {
        // Raw text: valid UTF-8, no control JSON forbids.
        const std::size_t length = base::Utf8SequenceLength(text_, at_);
        Check(length > 0 && static_cast<unsigned char>(c) >= 0x20);
        value.append(text_, at_, length);
        at_ += length;
        continue;
      }
      ++at_;
      const char kind = Peek();
      ++at_;
      switch (kind) {
        case '"': value += '"'; break;
        case '\\': value += '\\'; break;
        case '/': value += '/'; break;
        case 'b': value += '\b'; break;
        case 'f': value += '\f'; break;
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case 't': value += '\t'; break;
        case 'u': {
          std::uint32_t c1 = Hex4();
          if (c1 >= 0xD800 && c1 <= 0xDBFF) {
            Expect('\\');
            Expect('u');
            const std::uint32_t c2 = Hex4();
            Check(c2 >= 0xDC00 && c2 <= 0xDFFF);
            c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
          } else {
            Check(c1 < 0xDC00 || c1 > 0xDFFF);
          }
          AppendUtf8(value, c1);
          break;
        }
        default: Check(false);
      }
    }
    Expect('"');
    return value;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

std::string FromHex(std::string_view hex) {
  Check(hex.size() % 2 == 0);
  std::string bytes;
  for (std::size_t at = 0; at < hex.size(); at += 2) {
    Check(Hex(hex[at]) >= 0 && Hex(hex[at + 1]) >= 0);
    bytes += static_cast<char>(Hex(hex[at]) * 16 + Hex(hex[at + 1]));
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);

  const std::string shown = cli::PrintablePath(name);
  CheckUtf8WithoutControl(shown);
  if (!files::IsSeparator('\\')) Check(Unescaped(shown) == name);

  const std::string line = "{" + cli::JsonPathMembers("source", name) + "}";
  CheckUtf8WithoutControl(line);
  JsonObject object(line);
  const std::optional<std::string> text = object.Member("source");
  Check(text.has_value());
  const std::optional<std::string> hex = object.Member("source_hex");
  Check(hex.has_value() != cli::IsValidUtf8(name));
  Check((hex ? FromHex(*hex) : *text) == name);
  return 0;
}
