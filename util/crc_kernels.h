#pragma once
// The CRC kernels behind crc32 and Crc64Update, and the choice between them. Internal to util/ and its tests
// and benchmarks.
//
// Every kernel works on the raw register: for CRC-32 the reflected register (the complement of a crc32
// value), for CRC-64 the register of Crc64Update. Kernels are reentrant; selecting one is atomic and affects
// calls that start afterwards.

#include <array>
#include <cstddef>
#include <cstdint>

namespace util::internal {

// ---- Tables, built at compile time from the polynomials ----

constexpr uint32_t kCrc32Poly = 0xEDB88320u;          // reflected
constexpr uint64_t kCrc64Poly = 0x42F0E1EBA9EA3693u;  // most significant bit first

using Crc32Tables = std::array<std::array<uint32_t, 256>, 8>;
using Crc64Tables = std::array<std::array<uint64_t, 256>, 8>;

// [0] is the byte-wise table; [k] advances an entry of [k-1] by one more zero byte (slicing by 8).
constexpr Crc32Tables MakeCrc32Tables() {
  Crc32Tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit)
      c = (c & 1) ? (c >> 1) ^ kCrc32Poly : c >> 1;
    t[0][i] = c;
  }
  for (size_t k = 1; k < 8; ++k) {
    for (size_t i = 0; i < 256; ++i)
      t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
  return t;
}
constexpr Crc64Tables MakeCrc64Tables() {
  Crc64Tables t{};
  for (size_t i = 0; i < 256; ++i) {
    uint64_t c = static_cast<uint64_t>(i) << 56;
    for (int bit = 0; bit < 8; ++bit)
      c = (c >> 63) ? (c << 1) ^ kCrc64Poly : c << 1;
    t[0][i] = c;
  }
  for (size_t k = 1; k < 8; ++k) {
    for (size_t i = 0; i < 256; ++i)
      t[k][i] = (t[k - 1][i] << 8) ^ t[0][static_cast<size_t>(t[k - 1][i] >> 56)];
  }
  return t;
}

extern const Crc32Tables kCrc32Tables;
extern const Crc64Tables kCrc64Tables;

// ---- Folding constants for the carry-less multiply kernels ----

// x^n mod P for P = x^width + poly, in normal (most significant bit first) representation.
constexpr uint64_t XPowModNormal(unsigned n, uint64_t poly, unsigned width) {
  const uint64_t top = uint64_t{1} << (width - 1);
  const uint64_t mask = width == 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
  uint64_t r = 1;
  for (unsigned i = 0; i < n; ++i)
    r = ((r & top) ? (r << 1) ^ poly : r << 1) & mask;
  return r;
}
constexpr uint32_t Reflect32(uint32_t v) {
  uint32_t r = 0;
  for (int i = 0; i < 32; ++i)
    r |= ((v >> i) & 1u) << (31 - i);
  return r;
}
// The 33-bit constant that moves a reflected 64-bit lane forward: reflect(x^n mod P) << 1, the shift making
// up for the one-bit offset of a reflected carry-less product.
constexpr uint64_t Crc32FoldConstant(unsigned n) {
  return uint64_t{Reflect32(static_cast<uint32_t>(XPowModNormal(n, Reflect32(kCrc32Poly), 32)))} << 1;
}
constexpr uint64_t Crc64FoldConstant(unsigned n) {
  return XPowModNormal(n, kCrc64Poly, 64);
}

// ---- Kernels ----

// One table step per byte: the reference definition.
uint32_t Crc32ByteWise(uint32_t reg, const uint8_t* data, size_t length);
uint64_t Crc64ByteWise(uint64_t reg, const uint8_t* data, size_t length);

// Table kernels that run everywhere. The CRC-32 one is braided: four independent lanes of words (8 bytes on
// 64-bit processors, 4 on 32-bit ones), one table lookup per byte, combined at the end. The CRC-64 one slices
// by 8: eight table lookups per aligned 8-byte word.
uint32_t Crc32Portable(uint32_t reg, const uint8_t* data, size_t length);
uint64_t Crc64Portable(uint64_t reg, const uint8_t* data, size_t length);

#if defined(__x86_64__)
// PCLMULQDQ folding, four 128-bit lanes at a time; needs pclmul and sse4.1.
uint32_t Crc32Clmul(uint32_t reg, const uint8_t* data, size_t length);
uint64_t Crc64Clmul(uint64_t reg, const uint8_t* data, size_t length);
// Crc32Clmul over `source` that copies the bytes to `destination` in the same pass, with stores that bypass
// the caches (non-temporal), fenced before it returns. With a destination that is not 16-byte aligned, or
// fewer than 128 bytes, a plain copy and Crc32Clmul.
uint32_t Crc32ClmulCopy(uint32_t reg, uint8_t* destination, const uint8_t* source, size_t length);
#endif
#if defined(__aarch64__)
// The ARMv8 CRC32 instructions, which compute exactly this CRC-32; needs the crc extension.
uint32_t Crc32ArmCrc(uint32_t reg, const uint8_t* data, size_t length);
// PMULL folding of the CRC-64; needs the pmull (crypto) extension.
uint64_t Crc64Pmull(uint64_t reg, const uint8_t* data, size_t length);
#endif

// ---- Selection ----

enum class Kernel { kBest, kPortable, kClmul, kArmCrc, kPmull };

// Whether this processor can run `kernel` for the CRC-32 (resp. CRC-64); kBest and kPortable always can.
bool Crc32Supports(Kernel kernel);
bool Crc64Supports(Kernel kernel);

// Makes crc32 (resp. Crc64Update) use `kernel`; kBest chooses the fastest supported one. Returns false, and
// changes nothing, when the processor cannot run it.
bool SelectCrc32(Kernel kernel);
bool SelectCrc64(Kernel kernel);

// The kernel crc32 (resp. Crc64Update) uses now (never kBest).
Kernel SelectedCrc32();
Kernel SelectedCrc64();

}  // namespace util::internal
