// The values that cross the FileIOC interface.
//
// Text is a std::string holding the platform's native path bytes, never re-encoded, and Byte the
// unit of file contents: the lower file API's files::Text and files::Byte. Truth values
// are 16-bit with true = -1 and false = 0; a truth value given as input counts as true when it is
// not 0. Integers are signed 32-bit. Byte arrays and text arrays are indexed from 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <string>
#include <vector>

#include "files/Text.h"

namespace fileio {

using files::Byte;
using files::Text;

using Truth = std::int16_t;
inline constexpr Truth True = -1;
inline constexpr Truth False = 0;

inline constexpr Truth ToTruth(bool value) { return value ? True : False; }

// Allocates the memory of a ByteArray; large buffers come from the platform's large-buffer
// allocator (see LargeBuffer.h). Every entry an array is made or grown with is value-initialised,
// so an array of n entries holds n zeros however it was made, but those of
// UninitialisedByteArray below.
template <typename T>
struct BufferAllocator {
  using value_type = T;
  BufferAllocator() = default;
  template <typename U>
  BufferAllocator(const BufferAllocator<U>&) noexcept {}

  T* allocate(std::size_t count);
  void deallocate(T* pointer, std::size_t count) noexcept;

  // An entry made from an Uninitialised is left as the memory was; only UninitialisedByteArray
  // can make one.
  class Uninitialised {
    Uninitialised() = default;
    friend std::vector<Byte, BufferAllocator<Byte>> UninitialisedByteArray(std::size_t count);
  };
  template <typename U>
  void construct(U* place, Uninitialised) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(place)) U;  // default-initialised
  }

  friend bool operator==(const BufferAllocator&, const BufferAllocator&) { return true; }
};

using ByteArray = std::vector<Byte, BufferAllocator<Byte>>;
using TextArray = std::vector<Text>;

// A byte array of `count` entries left as the memory was, allocated at once, for a read that
// fills every one; throws std::bad_alloc.
ByteArray UninitialisedByteArray(std::size_t count);

}  // namespace fileio

#include "fileio/LargeBuffer.h"

namespace fileio {

template <typename T>
T* BufferAllocator<T>::allocate(std::size_t count) {
  if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
  void* memory = AllocateBuffer(count * sizeof(T));
  if (memory == nullptr) throw std::bad_alloc();
  return static_cast<T*>(memory);
}

template <typename T>
void BufferAllocator<T>::deallocate(T* pointer, std::size_t count) noexcept {
  FreeBuffer(pointer, count * sizeof(T));
}

}  // namespace fileio
