#include "fileio/VersionResource.h"

#include <algorithm>

namespace fileio {
namespace {

// A bounds-checked little-endian view of a byte span. Offsets are 64-bit so that no sum of two
// 32-bit fields can wrap; every read answers "no value" when it would leave the span.
class ByteView {
 public:
  ByteView(const std::uint8_t* data, std::uint64_t size) : data_(data), size_(data ? size : 0) {}

  std::uint64_t size() const { return size_; }

  bool Holds(std::uint64_t offset, std::uint64_t length) const { return offset <= size_ && length <= size_ - offset; }

  std::optional<std::uint16_t> U16(std::uint64_t offset) const {
    if (!Holds(offset, 2)) return std::nullopt;
    return static_cast<std::uint16_t>(data_[offset] | data_[offset + 1] << 8);
  }

  std::optional<std::uint32_t> U32(std::uint64_t offset) const {
    if (!Holds(offset, 4)) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | data_[offset + static_cast<unsigned>(i)];
    return value;
  }

  // The part [offset, offset + length); no value when it does not lie inside.
  std::optional<ByteView> Part(std::uint64_t offset, std::uint64_t length) const {
    if (!Holds(offset, length)) return std::nullopt;
    return ByteView(data_ + offset, length);
  }

 private:
  const std::uint8_t* data_;
  std::uint64_t size_;
};

constexpr std::uint16_t kDosSignature = 0x5A4D;     // "MZ"
constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kVersionType = 16;      // RT_VERSION
constexpr std::uint32_t kVersionName = 1;       // VS_VERSION_INFO
constexpr std::uint32_t kHighBit = 0x80000000;  // named entry / subdirectory
constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
constexpr std::uint64_t kSectionHeaderSize = 40;
constexpr std::uint64_t kFixedFileInfoSize = 52;

// The section table of a PE image, for mapping relative virtual addresses to file offsets.
struct Sections {
  ByteView file;
  std::uint64_t table;
  std::uint32_t count;

  // The file bytes from rva to the end of its section's raw data (and of the file), at most
  // `limit` of them.
  std::optional<ByteView> MapUpTo(std::uint32_t rva, std::uint64_t limit) const {
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint64_t at = table + kSectionHeaderSize * i;
      auto address = file.U32(at + 12), raw_size = file.U32(at + 16), raw_offset = file.U32(at + 20);
      if (!address || !raw_size || !raw_offset) return std::nullopt;
      if (rva < *address || rva - *address >= *raw_size) continue;
      std::uint64_t start = std::uint64_t{*raw_offset} + (rva - *address);
      if (start > file.size()) return std::nullopt;
      std::uint64_t length = std::min({limit, std::uint64_t{*raw_size} - (rva - *address), file.size() - start});
      return file.Part(start, length);
    }
    return std::nullopt;
  }

  // The file bytes of [rva, rva + length), which must lie in the raw data of one section.
  std::optional<ByteView> Map(std::uint32_t rva, std::uint64_t length) const {
    auto part = MapUpTo(rva, length);
    if (!part || part->size() != length) return std::nullopt;
    return part;
  }
};

// The sections and the resource directory's address and size of a PE image.
struct Image {
  Sections sections;
  std::uint32_t resource_rva;
  std::uint32_t resource_size;
};

std::optional<Image> ReadHeaders(ByteView file) {
  if (file.U16(0) != kDosSignature) return std::nullopt;
  auto pe = file.U32(0x3C);
  if (!pe || file.U32(*pe) != kPeSignature) return std::nullopt;
  std::uint64_t coff = std::uint64_t{*pe} + 4;
  auto section_count = file.U16(coff + 2);
  auto optional_size = file.U16(coff + 16);
  if (!section_count || !optional_size) return std::nullopt;
  std::uint64_t optional_header = coff + 20;
  auto magic = file.U16(optional_header);
  std::uint64_t count_at, directories_at;
  if (magic == kPe32Magic) {
    count_at = 92, directories_at = 96;
  } else if (magic == kPe32PlusMagic) {
    count_at = 108, directories_at = 112;
  } else {
    return std::nullopt;
  }
  std::uint64_t resource_at = directories_at + 8 * kResourceDirectoryIndex;
  auto directory_count = file.U32(optional_header + count_at);
  if (!directory_count || *directory_count <= kResourceDirectoryIndex || *optional_size < resource_at + 8) {
    return std::nullopt;
  }
  auto rva = file.U32(optional_header + resource_at), size = file.U32(optional_header + resource_at + 4);
  if (!rva || !size || *rva == 0 || *size == 0) return std::nullopt;
  std::uint64_t section_table = optional_header + *optional_size;
  if (!file.Holds(section_table, kSectionHeaderSize * *section_count)) return std::nullopt;  // a cut-off table
  return Image{{file, section_table, *section_count}, *rva, *size};
}

// One entry of a resource directory: its name or id, and where it leads.
struct Entry {
  std::uint32_t name;
  std::uint32_t target;
};

// Picks an entry of the directory at `offset` in the resource section: the first whose id is
// `wanted`, or with `or_first` the first of all when none has that id.
std::optional<Entry> PickEntry(ByteView resources, std::uint64_t offset, std::optional<std::uint32_t> wanted,
                               bool or_first) {
  auto named = resources.U16(offset + 12), ids = resources.U16(offset + 14);
  if (!named || !ids) return std::nullopt;
  std::uint32_t total = std::uint32_t{*named} + *ids;
  if (!resources.Holds(offset + 16, 8 * std::uint64_t{total})) return std::nullopt;  // a cut-off table
  std::optional<Entry> first;
  for (std::uint32_t i = 0; i < total; ++i) {
    std::uint64_t at = offset + 16 + 8 * std::uint64_t{i};
    auto name = resources.U32(at), target = resources.U32(at + 4);
    if (!name || !target) return std::nullopt;
    Entry entry{*name, *target};
    if (!first) first = entry;
    if (wanted && (entry.name & kHighBit) == 0 && entry.name == *wanted) return entry;
  }
  return or_first ? first : std::nullopt;
}

// The version text of a VS_VERSIONINFO block.
std::optional<std::string> ReadVersionInfo(ByteView block) {
  auto length = block.U16(0), value_length = block.U16(2);
  if (!length || !value_length) return std::nullopt;
  auto info = block.Part(0, *length);
  if (!info) return std::nullopt;
  static constexpr char kKey[] = "VS_VERSION_INFO";  // UTF-16LE in the block, with its 0
  for (std::uint64_t i = 0; i < sizeof kKey; ++i) {
    if (info->U16(6 + 2 * i) != static_cast<std::uint16_t>(kKey[i])) return std::nullopt;
  }
  // The value follows the key, aligned to 32 bits from the start of the block.
  std::uint64_t value = (6 + 2 * sizeof kKey + 3) & ~std::uint64_t{3};
  if (*value_length < kFixedFileInfoSize) return std::nullopt;
  auto fixed = info->Part(value, kFixedFileInfoSize);
  if (!fixed || fixed->U32(0) != kFixedSignature) return std::nullopt;
  std::uint32_t high = *fixed->U32(8), low = *fixed->U32(12);
  return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." + std::to_string(low >> 16) + "." +
         std::to_string(low & 0xFFFF);
}

}  // namespace

std::optional<std::string> ReadFileVersion(const std::uint8_t* data, std::size_t size) {
  ByteView file(data, size);
  auto image = ReadHeaders(file);
  if (!image) return std::nullopt;
  auto resources = image->sections.MapUpTo(image->resource_rva, image->resource_size);
  if (!resources) return std::nullopt;

  // Three levels: type, name, language. The first two lead to subdirectories, the last to data.
  auto type = PickEntry(*resources, 0, kVersionType, false);
  if (!type || (type->target & kHighBit) == 0) return std::nullopt;
  auto name = PickEntry(*resources, type->target & ~kHighBit, kVersionName, true);
  if (!name || (name->target & kHighBit) == 0) return std::nullopt;
  auto language = PickEntry(*resources, name->target & ~kHighBit, std::nullopt, true);
  if (!language || (language->target & kHighBit) != 0) return std::nullopt;

  auto data_rva = resources->U32(language->target), data_size = resources->U32(std::uint64_t{language->target} + 4);
  if (!data_rva || !data_size) return std::nullopt;
  auto block = image->sections.Map(*data_rva, *data_size);
  if (!block) return std::nullopt;
  return ReadVersionInfo(*block);
}

}  // namespace fileio
