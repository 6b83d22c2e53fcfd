// The hot loop of the conversion. Written as a plain byte loop so that the compiler vectorises
// it; this file is always built at -O3, where GCC does (at -O2, GCC 12 does not).
#include "convert/Conversion.h"

namespace convert {

void NegateBytes(std::uint8_t* data, std::size_t size) {
  // Unsigned negation is (256 - b) mod 256, and leaves 0 as 0.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(0u - data[i]);
}

}  // namespace convert
