// Builds small PE images byte by byte for the tests of the version reader: DOS header, PE and
// optional header, section table, resource tree and a VS_VERSIONINFO with its VS_FIXEDFILEINFO.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& bytes, std::size_t at, std::uint16_t value) {
  if (bytes.size() < at + 2) bytes.resize(at + 2);
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void Put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  Put16(bytes, at, static_cast<std::uint16_t>(value));
  Put16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

// major, minor, build, revision
struct Version {
  std::uint16_t words[4];
};

// What the built image looks like.
struct Layout {
  bool pe32_plus = false;
  Version version{{1, 2, 3, 4}};
  bool other_types_first = false;  // a named type and an icon type before the version type
  std::uint32_t version_name = 1;  // the id under which the version resource is filed
  bool second_name = false;        // another name, id 7, before it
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
inline Bytes BuildImage(const Layout& layout, Offsets* where = nullptr) {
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
  Put32(resources, fixed + 8, std::uint32_t{layout.version.words[0]} << 16 | layout.version.words[1]);
  Put32(resources, fixed + 12, std::uint32_t{layout.version.words[2]} << 16 | layout.version.words[3]);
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

}  // namespace testing_support
