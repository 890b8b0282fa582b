#pragma once
// Little-endian reads and writes at explicit offsets of byte images.
//
// Wire and persisted records hold unaligned 16- and 32-bit fields, so no typed pointer is ever cast onto a
// buffer: every access goes through these helpers, which are plain shifts and compile to single loads where the
// target allows it. Offsets are checked by assert; callers bound-check outside input before decoding it.
// Reentrant.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

namespace util {

using Bytes = std::span<const uint8_t>;
using MutableBytes = std::span<uint8_t>;

inline uint8_t ReadU8(Bytes b, size_t off) {
  assert(off + 1 <= b.size());
  return b[off];
}
inline uint16_t ReadU16Le(Bytes b, size_t off) {
  assert(off + 2 <= b.size());
  return static_cast<uint16_t>(b[off] | (b[off + 1] << 8));
}
inline uint32_t ReadU32Le(Bytes b, size_t off) {
  assert(off + 4 <= b.size());
  return static_cast<uint32_t>(b[off]) | (static_cast<uint32_t>(b[off + 1]) << 8) |
         (static_cast<uint32_t>(b[off + 2]) << 16) | (static_cast<uint32_t>(b[off + 3]) << 24);
}
inline int32_t ReadI32Le(Bytes b, size_t off) {
  return static_cast<int32_t>(ReadU32Le(b, off));
}
inline int16_t ReadI16Le(Bytes b, size_t off) {
  return static_cast<int16_t>(ReadU16Le(b, off));
}
inline uint64_t ReadU64Le(Bytes b, size_t off) {
  return static_cast<uint64_t>(ReadU32Le(b, off)) | (static_cast<uint64_t>(ReadU32Le(b, off + 4)) << 32);
}

inline void WriteU8(MutableBytes b, size_t off, uint8_t v) {
  assert(off + 1 <= b.size());
  b[off] = v;
}
inline void WriteU16Le(MutableBytes b, size_t off, uint16_t v) {
  assert(off + 2 <= b.size());
  b[off] = static_cast<uint8_t>(v);
  b[off + 1] = static_cast<uint8_t>(v >> 8);
}
inline void WriteU32Le(MutableBytes b, size_t off, uint32_t v) {
  assert(off + 4 <= b.size());
  for (int i = 0; i < 4; ++i)
    b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void WriteI32Le(MutableBytes b, size_t off, int32_t v) {
  WriteU32Le(b, off, static_cast<uint32_t>(v));
}
inline void WriteI16Le(MutableBytes b, size_t off, int16_t v) {
  WriteU16Le(b, off, static_cast<uint16_t>(v));
}
inline void WriteU64Le(MutableBytes b, size_t off, uint64_t v) {
  WriteU32Le(b, off, static_cast<uint32_t>(v));
  WriteU32Le(b, off + 4, static_cast<uint32_t>(v >> 32));
}

}  // namespace util
