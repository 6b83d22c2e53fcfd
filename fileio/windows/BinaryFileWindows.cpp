// Windows only: positional binary file access by name, and large buffers.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "fileio/BinaryFile.h"
#include "fileio/LargeBuffer.h"
#include "fileio/windows/HostHelpers.h"

namespace fileio {

using windows::LongPath;
using windows::ThrowError;
using windows::ThrowLastError;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE FileOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

OVERLAPPED At(std::int64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xffffffffu);
  position.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return position;
}

}  // namespace

std::int64_t FileLength(const Text& path) {
  HANDLE file = ::CreateFileW(LongPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) ThrowLastError();
  files::Handle owner(reinterpret_cast<std::intptr_t>(file));
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(file, &information)) ThrowLastError();
  if (windows::IsFolder(information.dwFileAttributes)) ThrowError(ERROR_ACCESS_DENIED);
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(information.nFileSizeHigh) << 32 |
                                   information.nFileSizeLow);
}

BinaryFile::BinaryFile(const Text& path, Access access, bool create_missing) {
  std::wstring long_path = LongPath(path);
  DWORD attributes = 0;
  bool exists = windows::TargetAttributes(long_path, attributes);
  if (exists && windows::IsFolder(attributes)) ThrowError(ERROR_ACCESS_DENIED);
  // Checked here, as Windows itself would refuse: under Wine a process running as root may open a
  // read-only file for writing.
  if (exists && access == Access::Write && windows::IsReadOnlyItem(attributes)) ThrowError(ERROR_ACCESS_DENIED);
  DWORD rights = access == Access::Read ? GENERIC_READ : GENERIC_WRITE;
  HANDLE file =
      ::CreateFileW(long_path.c_str(), rights, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND && create_missing) {
    file = ::CreateFileW(long_path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) ThrowLastError();
  handle_ = files::Handle(reinterpret_cast<std::intptr_t>(file));  // closed on every way out from here
  // Only files on a disk: never a device or a pipe, which could block.
  if (::GetFileType(file) != FILE_TYPE_DISK) ThrowError(ERROR_INVALID_FUNCTION);
}

void BinaryFile::Close() {
  if (auto error = handle_.Close()) ThrowError(static_cast<DWORD>(error.value()));
}

std::size_t BinaryFile::ReadAt(std::int64_t offset, Byte* data, std::size_t length) {
  if (offset < 0) ThrowError(ERROR_NEGATIVE_SEEK);
  std::size_t done = 0;
  while (done < length) {
    OVERLAPPED position = At(offset + static_cast<std::int64_t>(done));
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(length - done, std::size_t{1} << 30));
    DWORD got = 0;
    if (!::ReadFile(FileOf(handle_.Native()), data + done, piece, &got, &position)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      ThrowLastError();
    }
    if (got == 0) break;  // the file ends here
    done += got;
  }
  return done;
}

void BinaryFile::WriteAt(std::int64_t offset, const Byte* data, std::size_t length) {
  if (offset < 0) ThrowError(ERROR_NEGATIVE_SEEK);
  std::size_t done = 0;
  while (done < length) {
    OVERLAPPED position = At(offset + static_cast<std::int64_t>(done));
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(length - done, std::size_t{1} << 30));
    DWORD wrote = 0;
    if (!::WriteFile(FileOf(handle_.Native()), data + done, piece, &wrote, &position)) ThrowLastError();
    if (wrote == 0) ThrowError(ERROR_WRITE_FAULT);
    done += wrote;
  }
}

namespace {
// From this size on a buffer comes straight from the system, so that freeing it gives its memory
// back at once.
constexpr std::size_t kMapFrom = std::size_t{4} << 20;
}  // namespace

void* AllocateBuffer(std::size_t bytes) {
  void* memory = bytes < kMapFrom ? std::malloc(bytes == 0 ? 1 : bytes)
                                  : ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void FreeBuffer(void* memory, std::size_t bytes) noexcept {
  if (bytes < kMapFrom) {
    std::free(memory);
  } else {
    ::VirtualFree(memory, 0, MEM_RELEASE);
  }
}

}  // namespace fileio
