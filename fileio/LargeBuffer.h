// Memory for file buffers. Small buffers come from the heap; large ones are mapped by the platform
// layer with huge pages where it has them, so that filling a buffer of a whole file does not stop
// for a page fault every 4 KiB. Both functions are thread-safe.
#pragma once

#include <cstddef>

namespace fileio {

// Returns at least `bytes` bytes of uninitialised memory; throws std::bad_alloc on failure.
void* AllocateBuffer(std::size_t bytes);

// Releases memory from AllocateBuffer; `bytes` must be the size that was asked for.
void FreeBuffer(void* memory, std::size_t bytes) noexcept;

}  // namespace fileio
