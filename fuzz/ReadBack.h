// Reading back what a parser hands out: every byte of a region is read, so
// that a stale pointer or a length past its storage shows up under the
// sanitizers, and summed, so that the compiler keeps the reads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZolmarFuzz {

// The sum of the n bytes at p; 0 when p is null.
inline uint32_t Touch(const void* p, size_t n) {
  uint32_t sum = 0;
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; p != nullptr && i < n; ++i) sum += b[i];
  return sum;
}

}  // namespace ZolmarFuzz
