#include "util/crc32.h"

#include "util/crc_kernels.h"
#include "util/crc_load.h"
#include "util/crc_select.h"

namespace util::internal {

constinit const Crc32Tables kCrc32Tables = MakeCrc32Tables();
static_assert(MakeCrc32Tables()[0][1] == 0x77073096u, "the standard table of 0xEDB88320");
static_assert(MakeCrc32Tables()[0][255] == 0x2D02EF8Du);

uint32_t Crc32ByteWise(uint32_t reg, const uint8_t* data, size_t length) {
  const auto& t = kCrc32Tables[0];
  for (size_t i = 0; i < length; ++i)
    reg = t[(reg ^ data[i]) & 0xFF] ^ (reg >> 8);
  return reg;
}

uint32_t Crc32Portable(uint32_t reg, const uint8_t* data, size_t length) {
  const auto& t = kCrc32Tables;
  while (length != 0 && (reinterpret_cast<uintptr_t>(data) & 7) != 0) {
    reg = t[0][(reg ^ *data++) & 0xFF] ^ (reg >> 8);
    --length;
  }
  for (; length >= 8; data += 8, length -= 8) {
    const uint32_t lo = Load32Le(data) ^ reg;
    const uint32_t hi = Load32Le(data + 4);
    reg = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  return Crc32ByteWise(reg, data, length);
}

}  // namespace util::internal

extern "C" unsigned int crc32(unsigned int crc, const unsigned char* data, unsigned int length) {
  if (length == 0)
    return crc;
  return ~util::internal::ActiveCrc32()(~static_cast<uint32_t>(crc), data, length);
}

extern "C" unsigned int CalcCrc32(unsigned int crc, const unsigned int* words, unsigned int count) {
  // The words' own bytes in memory order; count * 4 wraps like the unsigned length it stands for.
  return crc32(crc, reinterpret_cast<const unsigned char*>(words), count * 4u);
}
