// ReadFileVersion over small PE images built here byte by byte, and over every way of breaking one.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VersionResource.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& bytes, std::size_t at, std::uint16_t value) {
  if (bytes.size() < at + 2) bytes.resize(at + 2);
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  Put16(bytes, at, static_cast<std::uint16_t>(value));
  Put16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

struct Version {
  std::uint16_t major, minor, build, revision;
};

// What the built image looks like.
struct Layout {
  bool pe32_plus = false;
  Version version{1, 2, 3, 4};
  bool other_types_first = false;  // a named type and an icon type before the version type
  std::uint32_t version_name = 1;   // the id under which the version resource is filed
  bool second_name = false;         // another name, id 7, before it
};

// Where the fields that the failure cases break lie in a built image.
struct Offsets {
  std::size_t pe, optional_header, directory_count, resource_directory, section_table, resources;
  std::size_t type_entry, name_entry, language_entry, data_entry, block, fixed;
};

constexpr std::uint32_t kResourceRva = 0x2000;
constexpr std::size_t kResourceFileOffset = 0x400;

// A PE image with a code section and, last in the file, a resource section whose last bytes are
// the VS_FIXEDFILEINFO; so any cut of the file breaks something the reader needs.
Bytes BuildImage(const Layout& layout, Offsets* where = nullptr) {
  Offsets at{};
  Bytes image(kResourceFileOffset, 0);
  Put16(image, 0, 0x5A4D);  // "MZ"
  at.pe = 0x80;
  Put32(image, 0x3C, static_cast<std::uint32_t>(at.pe));
  Put32(image, at.pe, 0x00004550);  // "PE\0\0"
  std::size_t coff = at.pe + 4;
  Put16(image, coff, layout.pe32_plus ? 0x8664 : 0x14C);
  Put16(image, coff + 2, 2);  // sections
  std::uint16_t optional_size = layout.pe32_plus ? 240 : 224;
  Put16(image, coff + 16, optional_size);
  at.optional_header = coff + 20;
  Put16(image, at.optional_header, layout.pe32_plus ? 0x20B : 0x10B);
  at.directory_count = at.optional_header + (layout.pe32_plus ? 108 : 92);
  Put32(image, at.directory_count, 16);
  at.resource_directory = at.optional_header + (layout.pe32_plus ? 112 : 96) + 2 * 8;
  at.section_table = at.optional_header + optional_size;

  // The resource section's contents, offsets relative to its start.
  Bytes resources;
  std::size_t next = 0;
  auto directory = [&](std::vector<std::pair<std::uint32_t, std::uint32_t>> entries, std::uint16_t named) {
    std::size_t start = next;
    Put16(resources, start + 12, named);
    Put16(resources, start + 14, static_cast<std::uint16_t>(entries.size() - named));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      Put32(resources, start + 16 + 8 * i, entries[i].first);
      Put32(resources, start + 16 + 8 * i + 4, entries[i].second);
    }
    next = start + 16 + 8 * entries.size();
    return start;
  };
  constexpr std::uint32_t kSub = 0x80000000;
  // Root: the version type's subdirectory follows at 0x40 (room for up to three entries).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> types;
  if (layout.other_types_first) {
    types.push_back({kSub | 0x300, kSub | 0x40});  // a named type (its name is never read)
    types.push_back({3, kSub | 0x40});             // icons
  }
  types.push_back({16, kSub | 0x40});
  std::size_t root = directory(types, layout.other_types_first ? 1 : 0);
  at.type_entry = root + 16 + 8 * (types.size() - 1);
  next = 0x40;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> names;
  if (layout.second_name) names.push_back({7, 0x7FFFFFF0});  // a leaf where a subdirectory belongs
  names.push_back({layout.version_name, kSub | 0x80});
  std::size_t name_directory = directory(names, 0);
  at.name_entry = name_directory + 16 + 8 * (names.size() - 1);
  next = 0x80;
  std::size_t language_directory = directory({{0x409, 0xA0}}, 0);
  at.language_entry = language_directory + 16;
  std::size_t data_entry = 0xA0;
  std::size_t block = 0xB0;
  Put32(resources, data_entry, kResourceRva + static_cast<std::uint32_t>(block));
  Put32(resources, data_entry + 4, 92);
  Put32(resources, data_entry + 8, 1252);
  Put16(resources, block, 92);      // wLength
  Put16(resources, block + 2, 52);  // wValueLength
  Put16(resources, block + 4, 0);   // wType: binary
  std::string key = "VS_VERSION_INFO";
  for (std::size_t i = 0; i <= key.size(); ++i) Put16(resources, block + 6 + 2 * i, i < key.size() ? key[i] : 0);
  std::size_t fixed = block + 40;
  Put32(resources, fixed, 0xFEEF04BD);
  Put32(resources, fixed + 4, 0x00010000);
  Put32(resources, fixed + 8, std::uint32_t{layout.version.major} << 16 | layout.version.minor);
  Put32(resources, fixed + 12, std::uint32_t{layout.version.build} << 16 | layout.version.revision);
  resources.resize(fixed + 52);
  at.data_entry = kResourceFileOffset + data_entry;
  at.block = kResourceFileOffset + block;
  at.fixed = kResourceFileOffset + fixed;
  at.resources = kResourceFileOffset;

  Put32(image, at.resource_directory, kResourceRva);
  Put32(image, at.resource_directory + 4, static_cast<std::uint32_t>(resources.size()));
  auto section = [&](std::size_t index, const char* name, std::uint32_t rva, std::size_t size, std::size_t offset) {
    std::size_t header = at.section_table + 40 * index;
    for (std::size_t i = 0; name[i] != 0; ++i) image[header + i] = static_cast<std::uint8_t>(name[i]);
    Put32(image, header + 8, static_cast<std::uint32_t>(size));
    Put32(image, header + 12, rva);
    Put32(image, header + 16, static_cast<std::uint32_t>(size));
    Put32(image, header + 20, static_cast<std::uint32_t>(offset));
  };
  section(0, ".text", 0x1000, 0x100, 0x200);
  section(1, ".rsrc", kResourceRva, resources.size(), kResourceFileOffset);
  for (std::size_t i = 0x200; i < 0x300; ++i) image[i] = 0xCC;
  image.insert(image.end(), resources.begin(), resources.end());
  at.type_entry += at.resources;
  at.name_entry += at.resources;
  at.language_entry += at.resources;
  if (where) *where = at;
  return image;
}

// Reads from an exact-size copy, so that the sanitizer sees any read past the end.
std::optional<std::string> Read(const Bytes& bytes) {
  Bytes copy(bytes.begin(), bytes.end());
  copy.shrink_to_fit();
  return fileio::ReadFileVersion(copy.data(), copy.size());
}

TEST(ReadFileVersion, ReadsTheFixedFileVersion) {
  struct Case {
    const char* what;
    Layout layout;
    std::string expected;
  } cases[] = {
      {"PE32", {}, "1.2.3.4"},
      {"PE32+", {.pe32_plus = true, .version = {10, 0, 19041, 1}}, "10.0.19041.1"},
      {"largest words", {.version = {65535, 65535, 65535, 65535}}, "65535.65535.65535.65535"},
      {"zero", {.version = {0, 0, 0, 0}}, "0.0.0.0"},
      {"other types first", {.other_types_first = true}, "1.2.3.4"},
      {"name 1 preferred", {.second_name = true}, "1.2.3.4"},
      {"another name when 1 is missing", {.version_name = 5}, "1.2.3.4"},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(BuildImage(c.layout)), c.expected) << c.what;
}

TEST(ReadFileVersion, NoValueForWhatIsNoImage) {
  EXPECT_EQ(fileio::ReadFileVersion(nullptr, 0), std::nullopt);
  EXPECT_EQ(Read({}), std::nullopt);
  EXPECT_EQ(Read({'M', 'Z'}), std::nullopt);
  EXPECT_EQ(Read(Bytes(4096, 0)), std::nullopt);
  std::string text = "MZ this is only text, long enough to have an e_lfanew field somewhere in it";
  EXPECT_EQ(Read(Bytes(text.begin(), text.end())), std::nullopt);
}

TEST(ReadFileVersion, NoValueForABrokenImage) {
  Offsets at;
  const Bytes valid = BuildImage({}, &at);
  ASSERT_EQ(Read(valid), "1.2.3.4");
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
    int width;  // 2 or 4 bytes
  } cases[] = {
      {"no MZ", 0, 0x4D5A, 2},
      {"e_lfanew beyond the end", 0x3C, 0xFFFFFFF0, 4},
      {"e_lfanew at the end", 0x3C, static_cast<std::uint32_t>(valid.size() - 2), 4},
      {"no PE signature", at.pe, 0x00004551, 4},
      {"unknown optional header", at.optional_header, 0x107, 2},
      {"too few data directories", at.directory_count, 2, 4},
      {"optional header too small for the resource directory", at.pe + 4 + 16, 96 + 16, 2},
      {"no resource directory", at.resource_directory, 0, 4},
      {"resource directory in no section", at.resource_directory, 0x9000, 4},
      {"no sections", at.pe + 4 + 2, 0, 2},
      {"section table beyond the end", at.pe + 4 + 2, 0xFFFF, 2},
      {"resource section's file offset beyond the end", at.section_table + 40 + 20, 0xFFFFFFF0, 4},
      {"no version type", at.type_entry, 3, 4},
      {"version type not a subdirectory", at.type_entry + 4, 0x40, 4},
      {"version type beyond the section", at.type_entry + 4, 0xFFFFFFFF, 4},
      {"names count beyond the section", at.resources + 0x40 + 12, 0xFFFF, 2},
      {"name not a subdirectory", at.name_entry + 4, 0x80, 4},
      {"language leads to a subdirectory", at.language_entry + 4, 0x80000080, 4},
      {"language leads to itself", at.language_entry + 4, 0x80, 4},
      {"data beyond the section", at.data_entry, kResourceRva + 0x1000, 4},
      {"data in no section", at.data_entry, 0x10, 4},
      {"data longer than the section", at.data_entry + 4, 0xFFFFFFFF, 4},
      {"data shorter than the block", at.data_entry + 4, 60, 4},
      {"block longer than its data", at.block, 200, 2},
      {"block shorter than the fixed info", at.block, 80, 2},
      {"value too short", at.block + 2, 40, 2},
      {"wrong key", at.block + 6, 'W', 2},
      {"key not terminated", at.block + 6 + 2 * 15, 'X', 2},
      {"wrong fixed signature", at.fixed, 0xFEEF04BE, 4},
  };
  for (const auto& c : cases) {
    Bytes broken = valid;
    if (c.width == 2) Put16(broken, c.offset, static_cast<std::uint16_t>(c.value));
    else Put32(broken, c.offset, c.value);
    ASSERT_EQ(broken.size(), valid.size()) << c.what;
    EXPECT_EQ(Read(broken), std::nullopt) << c.what;
  }
}

TEST(ReadFileVersion, EveryTruncationYieldsNoValue) {
  for (bool pe32_plus : {false, true}) {
    const Bytes valid = BuildImage({.pe32_plus = pe32_plus});
    ASSERT_TRUE(Read(valid));
    for (std::size_t length = 0; length < valid.size(); ++length) {
      EXPECT_EQ(Read(Bytes(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length))), std::nullopt)
          << "cut at " << length;
    }
  }
}

TEST(ReadFileVersion, AnyByteSetToAnExtremeIsReadSafely) {
  const Bytes valid = BuildImage({.other_types_first = true, .second_name = true});
  for (std::size_t at = 0; at < valid.size(); ++at) {
    for (std::uint8_t value : {0x00, 0x7F, 0x80, 0xFF}) {
      Bytes changed = valid;
      changed[at] = value;
      auto version = Read(changed);  // the sanitizer build checks every read
      if (version) {
        EXPECT_FALSE(version->empty());
      }
    }
  }
}

}  // namespace
