// Windows only: the helpers of WindowsApi.h and fileio/windows/WideText.h, and large buffers.
#include "fileio/windows/WindowsApi.h"

#include <cstdlib>
#include <new>

#include "fileio/LargeBuffer.h"

namespace fileio {

namespace {
// From this size on a buffer comes straight from the system, so that freeing it gives its memory
// back at once.
constexpr std::size_t kMapFrom = std::size_t{4} << 20;
}  // namespace

// Returns memory or throws std::bad_alloc, never null. The caller must keep the size, since
// FreeBuffer needs it to tell which allocator was used.
void* AllocateBuffer(std::size_t bytes) {
  // A request for 0 bytes asks malloc for 1, because malloc(0) may return null, which would be
  // taken for a lack of memory.
  void* memory = bytes < kMapFrom ? std::malloc(bytes == 0 ? 1 : bytes)
                                  : ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

// `bytes` must be the size given to AllocateBuffer: 4194303 goes back to free, 4194304 to
// VirtualFree. A different size could hand the memory to the wrong one.
void FreeBuffer(void* memory, std::size_t bytes) noexcept {
  if (bytes < kMapFrom) {
    std::free(memory);
  } else {
    ::VirtualFree(memory, 0, MEM_RELEASE);
  }
}

}  // namespace fileio

namespace fileio::windows {

void ThrowError(DWORD code) { throw PlatformError(static_cast<int>(code), ErrorMessage(static_cast<int>(code))); }
void ThrowLastError() { ThrowError(::GetLastError()); }

// An error code with value 0 counts as success and lets the caller go on to return its result.
void ThrowIf(const std::error_code& error) {
  if (error) ThrowError(static_cast<DWORD>(error.value()));
}

std::wstring Widen(std::string_view text, Malformed malformed) {
  std::error_code error;
  std::wstring wide = Widen(text, malformed, error);
  ThrowIf(error);
  return wide;
}

Text FullPath(const Text& path) {
  std::error_code error;
  Text full = FullPath(path, error);
  ThrowIf(error);
  return full;
}

std::wstring LongPath(const Text& path) {
  std::error_code error;
  std::wstring long_path = LongPath(path, error);
  ThrowIf(error);
  return long_path;
}

std::wstring JoinLong(const std::wstring& folder, const Text& name) {
  std::error_code error;
  std::wstring joined = JoinLong(folder, name, error);
  ThrowIf(error);
  return joined;
}

// `attributes` is handed straight to the error-code form, so this wrapper gives it no value of its
// own when it returns false or throws.
bool OwnAttributes(const std::wstring& long_path, DWORD& attributes) {
  std::error_code error;
  bool there = OwnAttributes(long_path, attributes, error);
  ThrowIf(error);
  return there;
}

std::vector<ListedEntry> ListFolder(const std::wstring& long_folder) {
  std::error_code error;
  std::vector<ListedEntry> entries = ListFolder(long_folder, error);
  ThrowIf(error);
  return entries;
}

// Part seconds are dropped: 116444736015000000 ticks give 11644473601 seconds, and so 1. A time
// before 1970 comes out negative, with 0 ticks giving -11644473600.
std::int64_t UnixSeconds(const FILETIME& time) {
  // The high half is widened to 64 bits before the shift; shifting a 32-bit value by 32 would be
  // undefined.
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  constexpr std::int64_t kTicksPerSecond = 10000000;
  constexpr std::int64_t kSeconds1601To1970 = 11644473600;
  return ticks / kTicksPerSecond - kSeconds1601To1970;
}

}  // namespace fileio::windows
