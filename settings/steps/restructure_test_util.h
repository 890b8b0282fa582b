#pragma once
// Test helpers for the hand-written layout steps: patterned records and field access.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "util/byte_codec.h"

namespace settings::steps::testing {

// A record whose bytes all differ from their neighbours and from 0 (no byte of the pattern is 0), so that
// a byte carried to the wrong offset or not carried at all shows.
inline std::vector<uint8_t> Patterned(size_t size, uint8_t seed = 1) {
  std::vector<uint8_t> r(size);
  for (size_t i = 0; i < size; ++i)
    r[i] = static_cast<uint8_t>((i * 7 + seed + (i >> 8)) % 255 + 1);
  return r;
}

inline std::vector<uint8_t> Zeroed(size_t size) {
  return std::vector<uint8_t>(size, 0);
}

// Expects out[a, b) == in[c, c + b - a) and names the first offset that differs.
inline void ExpectCarried(std::span<const uint8_t> out, size_t a, size_t b, std::span<const uint8_t> in,
                          size_t c) {
  for (size_t i = a; i < b; ++i) {
    if (out[i] != in[c + i - a]) {
      ADD_FAILURE() << std::hex << "output byte 0x" << i << " is 0x" << int(out[i])
                    << ", expected input byte 0x" << (c + i - a) << " = 0x" << int(in[c + i - a]);
      return;
    }
  }
}

inline void ExpectZero(std::span<const uint8_t> out, size_t a, size_t b) {
  for (size_t i = a; i < b; ++i) {
    if (out[i] != 0) {
      ADD_FAILURE() << std::hex << "output byte 0x" << i << " is 0x" << int(out[i]) << ", expected 0";
      return;
    }
  }
}

inline int32_t I32(std::span<const uint8_t> r, size_t off) {
  return util::ReadI32Le(r, off);
}
inline uint32_t U32(std::span<const uint8_t> r, size_t off) {
  return util::ReadU32Le(r, off);
}
inline uint16_t U16(std::span<const uint8_t> r, size_t off) {
  return util::ReadU16Le(r, off);
}
inline void PutI32(std::vector<uint8_t>& r, size_t off, int32_t v) {
  util::WriteI32Le(r, off, v);
}
inline void PutU32(std::vector<uint8_t>& r, size_t off, uint32_t v) {
  util::WriteU32Le(r, off, v);
}
inline void PutU16(std::vector<uint8_t>& r, size_t off, uint16_t v) {
  util::WriteU16Le(r, off, v);
}

}  // namespace settings::steps::testing
