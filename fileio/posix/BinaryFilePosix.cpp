// Linux only: positional binary file access and large buffers.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "fileio/BinaryFile.h"
#include "fileio/LargeBuffer.h"
#include "fileio/posix/HostHelpers.h"
#include "files/posix/SystemCalls.h"

namespace fileio {

using posix::ErrnoCode;
using posix::ErrorCodeOf;
using posix::IsReadOnly;
using posix::SystemCalls;

namespace {

// Refuses what is not a regular file: a folder as EISDIR, anything else as EINVAL.
std::error_code RegularFileOnly(const struct stat& status) {
  if (S_ISREG(status.st_mode)) return {};
  return ErrorCodeOf(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
}

}  // namespace

std::int64_t FileLength(const Text& path, std::error_code& error) {
  struct stat status;
  if (SystemCalls().stat(path.c_str(), &status) != 0) {
    error = ErrnoCode();
    return 0;
  }
  error = RegularFileOnly(status);
  return error ? 0 : status.st_size;
}

BinaryFile BinaryFile::Open(const Text& path, Access access, bool create_missing, std::error_code& error) {
  // O_NONBLOCK: opening a FIFO must not wait for a peer; it is refused below anyway.
  int common = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int handle = SystemCalls().open(path.c_str(), (access == Access::Read ? O_RDONLY : O_WRONLY) | common, 0);
  if (handle < 0 && errno == ENOENT && create_missing) {
    handle = SystemCalls().open(path.c_str(), O_RDWR | O_CREAT | common, 0666);
  }
  if (handle < 0) {
    error = ErrnoCode();
    return {};
  }
  BinaryFile file;
  file.handle_ = files::Handle(handle);  // from here on closed on every way out
  struct stat status;
  if (SystemCalls().fstat(handle, &status) != 0) {
    error = ErrnoCode();
    return {};
  }
  error = RegularFileOnly(status);
  // Root may open a read-only file for writing; the layer's read-only rule refuses it for root
  // too. Judged on the open file itself, so the file written is the file tested.
  if (!error && access == Access::Write && IsReadOnly(status)) error = ErrorCodeOf(EACCES);
  if (error) return {};
  return file;
}

std::size_t BinaryFile::ReadOnceAt(std::int64_t offset, Byte* data, std::size_t length, std::error_code& error) {
  return posix::ReadAt(posix::Descriptor(handle_), data, length, offset, error);
}

std::error_code BinaryFile::WriteAllAt(std::int64_t offset, const Byte* data, std::size_t length) {
  return posix::WriteAllAt(posix::Descriptor(handle_), data, length, offset);
}

std::error_code BinaryFile::NegativePosition() { return ErrorCodeOf(EINVAL); }

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// From this size on a buffer is mapped, aligned to huge pages, rather than taken from the heap,
// so that freeing it gives its memory back at once.
constexpr std::size_t kMapFrom = std::size_t{4} << 20;

std::size_t MappedSize(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
}  // namespace

void* AllocateBuffer(std::size_t bytes) {
  if (bytes < kMapFrom) {
    return std::malloc(bytes == 0 ? 1 : bytes);
  }
  // Map one huge page more than needed and trim both ends to a huge-page boundary, so that a
  // system that backs all memory with huge pages can back the whole buffer. No MADV_HUGEPAGE:
  // under a hypervisor that takes free memory back, a fresh huge page costs more to fault in and
  // clear than the 4 KiB pages the read faults in as it reaches them (a 1 GiB toggle took 1.5 to 2
  // times as long). Populating the mapping first is slower too: it clears every page up front.
  std::size_t size = MappedSize(bytes);
  void* mapped = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<std::uintptr_t>(mapped);
  auto aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) ::munmap(mapped, aligned - start);
  std::size_t tail = (start + size + kHugePage) - (aligned + size);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  return reinterpret_cast<void*>(aligned);
}

void FreeBuffer(void* memory, std::size_t bytes) noexcept {
  if (bytes < kMapFrom) {
    std::free(memory);
    return;
  }
  ::munmap(memory, MappedSize(bytes));
}

}  // namespace fileio
