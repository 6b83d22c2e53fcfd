// Windows only: positional binary file access by name, and large buffers.
#include <cstdlib>

#include "fileio/BinaryFile.h"
#include "fileio/LargeBuffer.h"
#include "fileio/windows/HostHelpers.h"

namespace fileio {

using windows::ErrorCodeOf;
using windows::LastErrorCode;
using windows::LongPath;

namespace {

// Opens a disk file for reading or for writing and transfers bytes at offsets the caller gives, so
// no transfer depends on where an earlier one stopped. The constructor settles folders, read-only
// targets and missing files, then leaves the open handle in handle_, which ReadAt and WriteAt use
// until Close. Failed system calls surface as exceptions. The buffer pair at the end is
// independent of the files: the size alone picks the allocator, on both sides.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE FileOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

std::int64_t FileLength(const Text& path, std::error_code& error) {
  std::wstring long_path = LongPath(path, error);
  if (error) return 0;
  HANDLE file = ::CreateFileW(long_path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = LastErrorCode();
    return 0;
  }
  files::Handle owner(reinterpret_cast<std::intptr_t>(file));
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(file, &information)) {
    error = LastErrorCode();
    return 0;
  }
  if (windows::IsFolder(information.dwFileAttributes)) {
    error = ErrorCodeOf(ERROR_ACCESS_DENIED);
    return 0;
  }
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(information.nFileSizeHigh) << 32 |
                                   information.nFileSizeLow);
}

BinaryFile BinaryFile::Open(const Text& path, Access access, bool create_missing, std::error_code& error) {
  std::wstring long_path = LongPath(path, error);
  if (error) return {};
  DWORD attributes = 0;
  bool exists = windows::TargetAttributes(long_path, attributes);
  // A folder is refused, and so is a read-only file for writing, checked here as Windows itself
  // would refuse it: under Wine a process running as root may open a read-only file for writing.
  if (exists && (windows::IsFolder(attributes) || (access == Access::Write && windows::IsReadOnlyItem(attributes)))) {
    error = ErrorCodeOf(ERROR_ACCESS_DENIED);
    return {};
  }
  DWORD rights = access == Access::Read ? GENERIC_READ : GENERIC_WRITE;
  HANDLE file =
      ::CreateFileW(long_path.c_str(), rights, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND && create_missing) {
    file = ::CreateFileW(long_path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) {
    error = LastErrorCode();
    return {};
  }
  BinaryFile opened;
  opened.handle_ = files::Handle(reinterpret_cast<std::intptr_t>(file));  // closed on every way out from here
  // Only files on a disk: never a device or a pipe, which could block.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    error = ErrorCodeOf(ERROR_INVALID_FUNCTION);
    return {};
  }
  return opened;
}

std::size_t BinaryFile::ReadOnceAt(std::int64_t offset, Byte* data, std::size_t length, std::error_code& error) {
  return windows::ReadAt(FileOf(handle_.Native()), data, length, offset, error);
}

std::error_code BinaryFile::WriteAllAt(std::int64_t offset, const Byte* data, std::size_t length) {
  return windows::WriteAll(FileOf(handle_.Native()), data, length, offset);
}

std::error_code BinaryFile::NegativePosition() { return ErrorCodeOf(ERROR_NEGATIVE_SEEK); }

namespace {
// From this size on a buffer comes straight from the system, so that freeing it gives its memory
// back at once.
constexpr std::size_t kMapFrom = std::size_t{4} << 20;
}  // namespace

void* AllocateBuffer(std::size_t bytes) {
  return bytes < kMapFrom ? std::malloc(bytes == 0 ? 1 : bytes)
                          : ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

// Pass the size given to AllocateBuffer: 4194303 bytes came from malloc, 4194304 from
// VirtualAlloc, and neither release call accepts the other's memory.
void FreeBuffer(void* memory, std::size_t bytes) noexcept {
  if (bytes < kMapFrom) {
    std::free(memory);
  } else {
    ::VirtualFree(memory, 0, MEM_RELEASE);
  }
}

}  // namespace fileio
