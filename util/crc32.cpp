#include "util/crc32.h"

#include <cstring>
#include <type_traits>

#include "util/crc32_copy.h"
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

namespace {

// The braided kernel: the data is cut into blocks of kLanes words, and lane k sums word k of every block on
// its own, so the lanes' table lookups do not wait for one another. A lane's register, advanced over the
// kLanes - 1 words of the other lanes, is the value to add into the lane's word of the next block:
// kBraid[j] takes byte j of a word over its own step, the rest of its word and the other lanes' words. The
// lanes of the last block are then summed one after the other into a single register.
using Word = std::conditional_t<sizeof(void*) >= 8, uint64_t, uint32_t>;
constexpr size_t kWordBytes = sizeof(Word);
constexpr size_t kLanes = 4;  // more lanes run out of registers on 32-bit ARM
constexpr size_t kBlockBytes = kLanes * kWordBytes;

using BraidTables = std::array<std::array<uint32_t, 256>, kWordBytes>;
constexpr BraidTables MakeBraidTables() {
  const Crc32Tables t = MakeCrc32Tables();
  BraidTables braid{};
  for (size_t i = 0; i < 256; ++i) {
    uint32_t c = t[0][i];
    // Zero bytes after byte j's own step: kBlockBytes - 1 - j; filled from the last byte of the word down.
    for (size_t zeros = 0; zeros < kBlockBytes; ++zeros) {
      if (zeros >= kBlockBytes - kWordBytes)
        braid[kBlockBytes - 1 - zeros][i] = c;
      c = (c >> 8) ^ t[0][c & 0xFF];
    }
  }
  return braid;
}
constinit const BraidTables kBraid = MakeBraidTables();

inline Word LoadWord(const uint8_t* p) {
  if constexpr (kWordBytes == 8)
    return Load64Le(p);
  else
    return Load32Le(p);
}

// The register of a lane word `x` advanced to the same lane of the next block.
inline uint32_t Braid(const uint32_t* const (&braid)[kWordBytes], Word x) {
  uint32_t c = 0;
#pragma GCC unroll 8
  for (size_t j = 0; j < kWordBytes; ++j)
    c ^= braid[j][static_cast<uint8_t>(x >> (8 * j))];
  return c;
}

// One word into register `reg`, slicing by kWordBytes.
inline uint32_t StepWord(uint32_t reg, Word w) {
  const Word x = w ^ reg;
  uint32_t c = 0;
#pragma GCC unroll 8
  for (size_t j = 0; j < kWordBytes; ++j)
    c ^= kCrc32Tables[kWordBytes - 1 - j][static_cast<uint8_t>(x >> (8 * j))];
  return c;
}

}  // namespace

// On 32-bit ARM in the ARM instruction set: compiled as Thumb-2 the lane loop takes about a tenth more
// instructions.
#if defined(__arm__)
__attribute__((target("arm")))
#endif
uint32_t
Crc32Portable(uint32_t reg, const uint8_t* data, size_t length) {
  const auto& t = kCrc32Tables[0];
  while (length != 0 && (reinterpret_cast<uintptr_t>(data) & (kWordBytes - 1)) != 0) {
    reg = t[(reg ^ *data++) & 0xFF] ^ (reg >> 8);
    --length;
  }
  if (length >= kBlockBytes) {
    size_t blocks = length / kBlockBytes;
    length -= blocks * kBlockBytes;
    uint32_t lane[kLanes] = {reg};
    // One base register per table: left to itself the compiler addresses them all from one base, which
    // costs an extra add for every lookup.
    const uint32_t* braid[kWordBytes];
#pragma GCC unroll 8
    for (size_t j = 0; j < kWordBytes; ++j) {
      braid[j] = kBraid[j].data();
      asm("" : "+r"(braid[j]));
    }
    for (; blocks > 1; --blocks, data += kBlockBytes) {
#pragma GCC unroll 8
      for (size_t k = 0; k < kLanes; ++k)
        lane[k] = Braid(braid, LoadWord(data + k * kWordBytes) ^ lane[k]);
    }
    reg = 0;
#pragma GCC unroll 8
    for (size_t k = 0; k < kLanes; ++k)
      reg = StepWord(reg, LoadWord(data + k * kWordBytes) ^ lane[k]);
    data += kBlockBytes;
  }
  for (; length >= kWordBytes; data += kWordBytes, length -= kWordBytes)
    reg = StepWord(reg, LoadWord(data));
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

namespace util {

uint32_t Crc32Copy(uint32_t crc, uint8_t* destination, const uint8_t* source, size_t length) {
  if (length == 0)
    return crc;
#if defined(__x86_64__)
  if (internal::ActiveCrc32() == &internal::Crc32Clmul)
    return ~internal::Crc32ClmulCopy(~crc, destination, source, length);
#endif
  std::memcpy(destination, source, length);
  return ~internal::ActiveCrc32()(~crc, source, length);
}

}  // namespace util
