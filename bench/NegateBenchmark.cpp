// The negation kernel alone: bytes per second of negating a 256 MiB buffer in place, against
// memcpy of the same buffer into a second one. Both buffers come from the file-buffer allocator,
// as a conversion's buffer does, and are touched once before timing, so no page fault is timed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "convert/Conversion.h"
#include "fileio/Values.h"

namespace {

constexpr std::size_t kBufferSize = std::size_t{256} << 20;

fileio::ByteArray FilledBuffer() {
  fileio::ByteArray buffer;
  buffer.resize(kBufferSize);
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));
  return buffer;
}

void BM_NegateBytes(benchmark::State& state) {
  auto buffer = FilledBuffer();
  for (auto _ : state) {
    convert::NegateBytes(buffer.data(), buffer.size());
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBufferSize));
}

void BM_Memcpy(benchmark::State& state) {
  auto source = FilledBuffer();
  auto target = FilledBuffer();
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBufferSize));
}

BENCHMARK(BM_NegateBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
