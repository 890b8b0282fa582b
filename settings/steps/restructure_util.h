#pragma once
// Bounded byte moves for the hand-written layout steps. Offsets are checked by assert, so the sanitizer and
// debug builds catch a step that reaches outside either record. Reentrant.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace settings::steps {

// Copies out[a, b) from in[c, c + (b - a)).
inline void CopyRange(std::span<uint8_t> out, size_t a, size_t b, std::span<const uint8_t> in, size_t c) {
  assert(a <= b && b <= out.size());
  assert(c + (b - a) <= in.size());
  if (b > a)
    std::memcpy(out.data() + a, in.data() + c, b - a);
}

// Zero-fills the whole output, the first act of every converter.
inline void ZeroFill(std::span<uint8_t> out) {
  std::memset(out.data(), 0, out.size());
}

}  // namespace settings::steps
