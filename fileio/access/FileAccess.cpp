// The platform-neutral part of FileAccess.h; each platform's file holds the rest.
#include "fileio/access/FileAccess.h"

#include <utility>

namespace fileio {

OutputFile::OutputFile(OutputFile&& other) noexcept { TakeFrom(other); }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    // Must come before TakeFrom(), which overwrites the name of the temporary file this object
    // still has to remove.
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

}  // namespace fileio
