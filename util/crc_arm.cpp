// The ARMv8 kernels (AArch64 only; 32-bit ARM builds use the table kernels): the CRC32 instructions, which
// compute exactly the CRC-32 of crc32, and PMULL folding of the CRC-64 (see crc_x86.cpp for the folding).
#if defined(__aarch64__)

#include <arm_acle.h>
#include <arm_neon.h>

#include "util/crc_kernels.h"
#include "util/crc_load.h"

namespace util::internal {

__attribute__((target("+crc"))) uint32_t Crc32ArmCrc(uint32_t reg, const uint8_t* data, size_t length) {
  while (length != 0 && (reinterpret_cast<uintptr_t>(data) & 7) != 0) {
    reg = __crc32b(reg, *data++);
    --length;
  }
  for (; length >= 8; data += 8, length -= 8)
    reg = __crc32d(reg, Load64Le(data));
  for (; length != 0; --length)
    reg = __crc32b(reg, *data++);
  return reg;
}

namespace {

#define CRC_TARGET __attribute__((target("+crypto")))

constexpr size_t kBlock = 64;
constexpr uint64_t kFold4Hi = Crc64FoldConstant(4 * 128 + 64);
constexpr uint64_t kFold4Lo = Crc64FoldConstant(4 * 128);
constexpr uint64_t kFold1Hi = Crc64FoldConstant(128 + 64);
constexpr uint64_t kFold1Lo = Crc64FoldConstant(128);

// 16 bytes as one 128-bit number, first byte most significant: lane 1 holds bytes 0..7.
CRC_TARGET inline uint64x2_t LoadBe(const uint8_t* p) {
  const uint64x2_t v = vreinterpretq_u64_u8(vrev64q_u8(vld1q_u8(p)));
  return vextq_u64(v, v, 1);
}
CRC_TARGET inline void StoreBe(uint8_t* p, uint64x2_t v) {
  vst1q_u8(p, vrev64q_u8(vreinterpretq_u8_u64(vextq_u64(v, v, 1))));
}
CRC_TARGET inline uint64x2_t Fold(uint64x2_t acc, uint64_t k_lo, uint64_t k_hi, uint64x2_t next) {
  const uint64x2_t lo = vreinterpretq_u64_p128(vmull_p64(vgetq_lane_u64(acc, 0), k_lo));
  const uint64x2_t hi = vreinterpretq_u64_p128(vmull_p64(vgetq_lane_u64(acc, 1), k_hi));
  return veorq_u64(veorq_u64(lo, hi), next);
}

}  // namespace

CRC_TARGET uint64_t Crc64Pmull(uint64_t reg, const uint8_t* data, size_t length) {
  if (length < 2 * kBlock)
    return Crc64Portable(reg, data, length);
  uint64x2_t x0 = veorq_u64(LoadBe(data), vcombine_u64(vcreate_u64(0), vcreate_u64(reg)));
  uint64x2_t x1 = LoadBe(data + 16), x2 = LoadBe(data + 32), x3 = LoadBe(data + 48);
  data += kBlock;
  length -= kBlock;
  for (; length >= kBlock; data += kBlock, length -= kBlock) {
    x0 = Fold(x0, kFold4Lo, kFold4Hi, LoadBe(data));
    x1 = Fold(x1, kFold4Lo, kFold4Hi, LoadBe(data + 16));
    x2 = Fold(x2, kFold4Lo, kFold4Hi, LoadBe(data + 32));
    x3 = Fold(x3, kFold4Lo, kFold4Hi, LoadBe(data + 48));
  }
  uint64x2_t x = Fold(x0, kFold1Lo, kFold1Hi, x1);
  x = Fold(x, kFold1Lo, kFold1Hi, x2);
  x = Fold(x, kFold1Lo, kFold1Hi, x3);
  for (; length >= 16; data += 16, length -= 16)
    x = Fold(x, kFold1Lo, kFold1Hi, LoadBe(data));

  uint8_t rest[16];
  StoreBe(rest, x);
  return Crc64Portable(Crc64Portable(0, rest, sizeof rest), data, length);
}

}  // namespace util::internal

#endif  // __aarch64__
