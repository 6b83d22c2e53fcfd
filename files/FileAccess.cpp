// The platform-neutral part of FileAccess.h; each platform's file holds the rest.
#include "files/FileAccess.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace files {

std::string_view FolderListing::Name(std::size_t entry) const {
  const char* name = text_.data() + offsets_[entry] + 1;
  return {name, std::strlen(name)};
}

EntryType FolderListing::Type(std::size_t entry) const { return static_cast<EntryType>(text_[offsets_[entry]]); }

std::size_t FolderListing::Find(std::string_view name) const {
  auto at = std::lower_bound(offsets_.begin(), offsets_.end(), name, [this](std::uint32_t offset, std::string_view sought) {
    return std::string_view(text_.data() + offset + 1) < sought;
  });
  if (at == offsets_.end() || std::string_view(text_.data() + *at + 1) != name) return size();
  return static_cast<std::size_t>(at - offsets_.begin());
}

void FolderListing::Add(std::string_view name, EntryType type) {
  if (text_.size() + name.size() + 2 > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  offsets_.push_back(static_cast<std::uint32_t>(text_.size()));
  text_.push_back(static_cast<char>(type));
  text_.append(name);
  text_.push_back('\0');
}

void FolderListing::Sort() {
  std::sort(offsets_.begin(), offsets_.end(), [this](std::uint32_t a, std::uint32_t b) {
    return std::strcmp(text_.data() + a + 1, text_.data() + b + 1) < 0;
  });
}

void FolderListing::Clear() {
  text_ = std::string();
  offsets_ = std::vector<std::uint32_t>();
}

std::vector<FolderEntry> OpenFolder::List(std::error_code& error) const {
  const FolderListing listing = ListCompact(error);
  std::vector<FolderEntry> entries;
  entries.reserve(listing.size());
  for (std::size_t i = 0; i < listing.size(); ++i) entries.push_back({Text(listing.Name(i)), listing.Type(i)});
  return entries;
}

OutputFile::OutputFile(OutputFile&& other) noexcept { TakeFrom(other); }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    Discard();
    TakeFrom(other);
  }
  return *this;
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::TakeFrom(OutputFile& other) noexcept {
  handle_ = std::move(other.handle_);
  folder_ = std::exchange(other.folder_, Handle::kNone);
  sticky_owner_ = std::exchange(other.sticky_owner_, -1);
  name_ = std::move(other.name_);
  temporary_name_ = std::exchange(other.temporary_name_, Text());
  written_ = std::exchange(other.written_, 0);
  writes_ = std::exchange(other.writes_, 0);
  expect_replace_ = std::exchange(other.expect_replace_, false);
  name_looked_at_ = std::exchange(other.name_looked_at_, false);
}

}  // namespace files
