// Memory for file buffers. Small buffers come from the heap; large ones are mapped by the platform
// layer in the way that fills fastest on it (on POSIX: plain pages faulted in by the read, in a
// mapping aligned so that a system that uses huge pages everywhere can use them), and go back to
// the system when freed. Both functions are thread-safe.
#pragma once

#include <cstddef>

namespace fileio {

// Returns at least `bytes` bytes of uninitialised memory; nullptr when there is none.
void* AllocateBuffer(std::size_t bytes);

// Releases memory from AllocateBuffer; `bytes` must be the size that was asked for.
void FreeBuffer(void* memory, std::size_t bytes) noexcept;

}  // namespace fileio
