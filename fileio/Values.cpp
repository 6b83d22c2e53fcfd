#include "fileio/Values.h"

#include <iterator>

namespace fileio {
namespace {

using Uninitialised = BufferAllocator<Byte>::Uninitialised;

// Positions in a run of copies of one Uninitialised tag: a ByteArray made from such a run is
// allocated at once, its size known from the distance, and each entry is made from the tag.
class UninitialisedRun {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = Uninitialised;
  using difference_type = std::ptrdiff_t;
  using pointer = const Uninitialised*;
  using reference = const Uninitialised&;

  UninitialisedRun(const Uninitialised& tag, std::size_t position) : tag_(&tag), position_(position) {}
  reference operator*() const { return *tag_; }
  UninitialisedRun& operator++() {
    ++position_;
    return *this;
  }
  difference_type operator-(const UninitialisedRun& other) const {
    return static_cast<difference_type>(position_ - other.position_);
  }
  friend bool operator==(const UninitialisedRun& a, const UninitialisedRun& b) { return a.position_ == b.position_; }

 private:
  const Uninitialised* tag_;
  std::size_t position_;
};

}  // namespace

ByteArray UninitialisedByteArray(std::size_t count) {
  const Uninitialised tag;
  return ByteArray(UninitialisedRun(tag, 0), UninitialisedRun(tag, count));
}

}  // namespace fileio
