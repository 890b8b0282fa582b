#include "util/crc64.h"

#include "util/crc_kernels.h"
#include "util/crc_load.h"
#include "util/crc_select.h"

namespace util::internal {

constinit const Crc64Tables kCrc64Tables = MakeCrc64Tables();
static_assert(MakeCrc64Tables()[0][1] == kCrc64Poly, "entry 1 is the polynomial itself");

uint64_t Crc64ByteWise(uint64_t reg, const uint8_t* data, size_t length) {
  const auto& t = kCrc64Tables[0];
  for (size_t i = 0; i < length; ++i)
    reg = (reg << 8) ^ t[(data[i] ^ (reg >> 56)) & 0xFF];
  return reg;
}

uint64_t Crc64Portable(uint64_t reg, const uint8_t* data, size_t length) {
  const auto& t = kCrc64Tables;
  while (length != 0 && (reinterpret_cast<uintptr_t>(data) & 7) != 0) {
    reg = (reg << 8) ^ t[0][(*data++ ^ (reg >> 56)) & 0xFF];
    --length;
  }
  for (; length >= 8; data += 8, length -= 8) {
    const uint64_t w = Load64Be(data) ^ reg;  // the first byte meets the register's top byte
    reg = t[7][static_cast<size_t>(w >> 56)] ^ t[6][(w >> 48) & 0xFF] ^ t[5][(w >> 40) & 0xFF] ^
          t[4][(w >> 32) & 0xFF] ^ t[3][(w >> 24) & 0xFF] ^ t[2][(w >> 16) & 0xFF] ^ t[1][(w >> 8) & 0xFF] ^
          t[0][w & 0xFF];
  }
  return Crc64ByteWise(reg, data, length);
}

}  // namespace util::internal

namespace util {

uint64_t Crc64Update(const uint8_t* data, size_t length, uint64_t crc) {
  if (length == 0)
    return crc;
  return internal::ActiveCrc64()(crc, data, length);
}

}  // namespace util
