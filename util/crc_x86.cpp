// Carry-less multiply folding of both checksums on x86-64 (PCLMULQDQ).
//
// Folding keeps four 128-bit accumulators congruent, modulo the polynomial, to the data consumed so far: each
// step multiplies an accumulator's two 64-bit halves by x^n mod P for the distance they move forward and adds
// the next 64 bytes. What is left at the end is 16 bytes plus a tail of under 16 bytes that leave the same
// remainder as the whole input; the table kernel finishes those from a zero register, which saves the Barrett
// reduction and costs some 30 table steps per call.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstring>

#include "util/crc_kernels.h"

namespace util::internal {

namespace {

#define CRC_TARGET __attribute__((target("pclmul,sse4.1")))

constexpr size_t kBlock = 64;  // four lanes of 16 bytes

// ---- CRC-32, reflected: byte 0 of a lane holds the highest-degree coefficients ----

// Lane constants: the low half moves 64 bits further than the high half.
constexpr uint64_t kCrc32Fold4Lo = Crc32FoldConstant(4 * 128 + 32);
constexpr uint64_t kCrc32Fold4Hi = Crc32FoldConstant(4 * 128 - 32);
constexpr uint64_t kCrc32Fold1Lo = Crc32FoldConstant(128 + 32);
constexpr uint64_t kCrc32Fold1Hi = Crc32FoldConstant(128 - 32);
static_assert(kCrc32Fold4Lo == 0x154442BD4u && kCrc32Fold1Hi == 0x0CCAA009Eu, "published folding constants");

// acc * x^n: its low half times k.lo, its high half times k.hi, then the next 16 bytes added.
CRC_TARGET inline __m128i Fold(__m128i acc, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(acc, k, 0x00), _mm_clmulepi64_si128(acc, k, 0x11)),
                       next);
}

CRC_TARGET inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// ---- CRC-64, most significant bit first: lanes are byte-reversed so bit 127 is the first bit ----

constexpr uint64_t kCrc64Fold4Hi = Crc64FoldConstant(4 * 128 + 64);
constexpr uint64_t kCrc64Fold4Lo = Crc64FoldConstant(4 * 128);
constexpr uint64_t kCrc64Fold1Hi = Crc64FoldConstant(128 + 64);
constexpr uint64_t kCrc64Fold1Lo = Crc64FoldConstant(128);

CRC_TARGET inline __m128i ReverseBytes(__m128i v) {
  return _mm_shuffle_epi8(v, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}
CRC_TARGET inline __m128i LoadBe(const uint8_t* p) {
  return ReverseBytes(Load(p));
}

}  // namespace

CRC_TARGET uint32_t Crc32Clmul(uint32_t reg, const uint8_t* data, size_t length) {
  if (length < 2 * kBlock)
    return Crc32Portable(reg, data, length);
  // The register joins the first four bytes: a register r over data d equals a zero register over d ^ r.
  __m128i x0 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i x1 = Load(data + 16), x2 = Load(data + 32), x3 = Load(data + 48);
  data += kBlock;
  length -= kBlock;

  const __m128i k4 =
      _mm_set_epi64x(static_cast<long long>(kCrc32Fold4Hi), static_cast<long long>(kCrc32Fold4Lo));
  for (; length >= kBlock; data += kBlock, length -= kBlock) {
    x0 = Fold(x0, k4, Load(data));
    x1 = Fold(x1, k4, Load(data + 16));
    x2 = Fold(x2, k4, Load(data + 32));
    x3 = Fold(x3, k4, Load(data + 48));
  }
  const __m128i k1 =
      _mm_set_epi64x(static_cast<long long>(kCrc32Fold1Hi), static_cast<long long>(kCrc32Fold1Lo));
  __m128i x = Fold(x0, k1, x1);
  x = Fold(x, k1, x2);
  x = Fold(x, k1, x3);
  for (; length >= 16; data += 16, length -= 16)
    x = Fold(x, k1, Load(data));

  alignas(16) uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
  return Crc32Portable(Crc32Portable(0, rest, sizeof rest), data, length);
}

CRC_TARGET uint32_t Crc32ClmulCopy(uint32_t reg, uint8_t* destination, const uint8_t* source, size_t length) {
  if (length < 2 * kBlock || (reinterpret_cast<uintptr_t>(destination) & 15) != 0) {
    std::memcpy(destination, source, length);
    return Crc32Clmul(reg, source, length);
  }
  const auto store = [&destination](__m128i v0, __m128i v1, __m128i v2, __m128i v3) CRC_TARGET {
    auto* d = reinterpret_cast<__m128i*>(destination);
    _mm_stream_si128(d, v0);
    _mm_stream_si128(d + 1, v1);
    _mm_stream_si128(d + 2, v2);
    _mm_stream_si128(d + 3, v3);
    destination += kBlock;
  };
  __m128i x0 = Load(source), x1 = Load(source + 16), x2 = Load(source + 32), x3 = Load(source + 48);
  store(x0, x1, x2, x3);
  x0 = _mm_xor_si128(x0, _mm_cvtsi32_si128(static_cast<int>(reg)));
  source += kBlock;
  length -= kBlock;

  const __m128i k4 =
      _mm_set_epi64x(static_cast<long long>(kCrc32Fold4Hi), static_cast<long long>(kCrc32Fold4Lo));
  for (; length >= kBlock; source += kBlock, length -= kBlock) {
    const __m128i n0 = Load(source), n1 = Load(source + 16), n2 = Load(source + 32), n3 = Load(source + 48);
    store(n0, n1, n2, n3);
    x0 = Fold(x0, k4, n0);
    x1 = Fold(x1, k4, n1);
    x2 = Fold(x2, k4, n2);
    x3 = Fold(x3, k4, n3);
  }
  _mm_sfence();  // the streamed stores are seen before whatever this thread does next
  std::memcpy(destination, source, length);
  const __m128i k1 =
      _mm_set_epi64x(static_cast<long long>(kCrc32Fold1Hi), static_cast<long long>(kCrc32Fold1Lo));
  __m128i x = Fold(x0, k1, x1);
  x = Fold(x, k1, x2);
  x = Fold(x, k1, x3);
  alignas(16) uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
  return Crc32Portable(Crc32Portable(0, rest, sizeof rest), source, length);
}

CRC_TARGET uint64_t Crc64Clmul(uint64_t reg, const uint8_t* data, size_t length) {
  if (length < 2 * kBlock)
    return Crc64Portable(reg, data, length);
  // The register's top byte meets the first data byte, so it joins the lane's high half.
  __m128i x0 = _mm_xor_si128(LoadBe(data), _mm_set_epi64x(static_cast<long long>(reg), 0));
  __m128i x1 = LoadBe(data + 16), x2 = LoadBe(data + 32), x3 = LoadBe(data + 48);
  data += kBlock;
  length -= kBlock;

  const __m128i k4 =
      _mm_set_epi64x(static_cast<long long>(kCrc64Fold4Hi), static_cast<long long>(kCrc64Fold4Lo));
  for (; length >= kBlock; data += kBlock, length -= kBlock) {
    x0 = Fold(x0, k4, LoadBe(data));
    x1 = Fold(x1, k4, LoadBe(data + 16));
    x2 = Fold(x2, k4, LoadBe(data + 32));
    x3 = Fold(x3, k4, LoadBe(data + 48));
  }
  const __m128i k1 =
      _mm_set_epi64x(static_cast<long long>(kCrc64Fold1Hi), static_cast<long long>(kCrc64Fold1Lo));
  __m128i x = Fold(x0, k1, x1);
  x = Fold(x, k1, x2);
  x = Fold(x, k1, x3);
  for (; length >= 16; data += 16, length -= 16)
    x = Fold(x, k1, LoadBe(data));

  alignas(16) uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), ReverseBytes(x));
  return Crc64Portable(Crc64Portable(0, rest, sizeof rest), data, length);
}

}  // namespace util::internal

#endif  // __x86_64__
