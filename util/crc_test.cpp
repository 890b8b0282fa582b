#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "util/crc32.h"
#include "util/crc32_copy.h"
#include "util/crc64.h"
#include "util/crc_kernels.h"
#include "util/testing/zlib_reference.h"

namespace util {
namespace {

using internal::Kernel;

// The exported interface, exactly.
static_assert(
    std::is_same_v<decltype(&::crc32), unsigned int (*)(unsigned int, const unsigned char*, unsigned int)>);
static_assert(std::is_same_v<decltype(&::CalcCrc32),
                             unsigned int (*)(unsigned int, const unsigned int*, unsigned int)>);

using zlib_reference::Crc32Fn;
inline Crc32Fn Zlib() {
  return zlib_reference::Crc32();
}

const unsigned char* Bytes(const char* s) {
  return reinterpret_cast<const unsigned char*>(s);
}

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> v(n);
  for (auto& b : v)
    b = static_cast<uint8_t>(rng());
  return v;
}

const char* Name(Kernel k) {
  switch (k) {
    case Kernel::kBest:
      return "Best";
    case Kernel::kPortable:
      return "Portable";
    case Kernel::kClmul:
      return "Clmul";
    case Kernel::kArmCrc:
      return "ArmCrc";
    case Kernel::kPmull:
      return "Pmull";
  }
  return "?";
}

constexpr Kernel kCrc32Kernels[] = {Kernel::kPortable, Kernel::kClmul, Kernel::kArmCrc};
constexpr Kernel kCrc64Kernels[] = {Kernel::kPortable, Kernel::kClmul, Kernel::kPmull};
std::string KernelName(const testing::TestParamInfo<Kernel>& param) {
  return Name(param.param);
}

// Every case runs once per kernel; kernels this processor lacks skip loudly.
class Crc32Kernel : public testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override {
    if (!internal::Crc32Supports(GetParam()))
      GTEST_SKIP() << "processor has no " << Name(GetParam()) << " CRC-32";
    ASSERT_TRUE(internal::SelectCrc32(GetParam()));
    ASSERT_NE(Zlib(), nullptr) << "libz.so.1 (zlib1g) is the reference of these tests";
  }
  void TearDown() override { internal::SelectCrc32(Kernel::kBest); }
};

class Crc64Kernel : public testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override {
    if (!internal::Crc64Supports(GetParam()))
      GTEST_SKIP() << "processor has no " << Name(GetParam()) << " CRC-64";
    ASSERT_TRUE(internal::SelectCrc64(GetParam()));
  }
  void TearDown() override { internal::SelectCrc64(Kernel::kBest); }
};

TEST_P(Crc32Kernel, CheckValues) {
  struct Case {
    const char* text;
    unsigned int crc;
  } cases[] = {
      {"123456789", 0xCBF43926u},
      {"abc", 0x352441C2u},
      {"a", 0xE8B7BE43u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(crc32(0, Bytes(c.text), std::strlen(c.text)), c.crc) << c.text;
}

TEST_P(Crc32Kernel, ContinuationAndZeroLength) {
  EXPECT_EQ(crc32(crc32(0, Bytes("1234"), 4), Bytes("56789"), 5), 0xCBF43926u);
  for (unsigned int x : {0u, 1u, 0xCBF43926u, 0xFFFFFFFFu})
    EXPECT_EQ(crc32(x, Bytes("abc"), 0), x);
  EXPECT_EQ(crc32(0x1234u, nullptr, 0), 0x1234u);
}

// Lengths around every kernel's block edges, at every address offset within 16 bytes, against zlib.
TEST_P(Crc32Kernel, EveryAlignmentAndLengthMatchesZlib) {
  std::mt19937 rng(7);
  const auto pool = RandomBytes(rng, 70000);
  for (size_t len : {1,  3,  4,  7,  8,  9,   15,  16,  17,  31,  32,  33,   47,
                     48, 49, 63, 64, 65, 127, 128, 129, 191, 255, 256, 1000, 65536}) {
    for (size_t off = 0; off < 16; ++off) {
      const unsigned int start = static_cast<unsigned int>(rng());
      ASSERT_EQ(crc32(start, pool.data() + off, len), Zlib()(start, pool.data() + off, len))
          << "length " << len << " offset " << off;
    }
  }
}

TEST_P(Crc32Kernel, RandomBuffersInPiecesMatchZlib) {
  std::mt19937 rng(20250506);
  for (int round = 0; round < 300; ++round) {
    const auto buf = RandomBytes(rng, rng() % 140000);
    const size_t cut = buf.empty() ? 0 : rng() % buf.size();
    const unsigned int start = round % 3 == 0 ? 0 : static_cast<unsigned int>(rng());
    const unsigned int whole = crc32(start, buf.data(), buf.size());
    ASSERT_EQ(whole, Zlib()(start, buf.data(), buf.size())) << "round " << round << " size " << buf.size();
    ASSERT_EQ(crc32(crc32(start, buf.data(), cut), buf.data() + cut, buf.size() - cut), whole)
        << "round " << round << " cut " << cut;
  }
}

TEST_P(Crc32Kernel, CalcCrc32IsCrc32OfTheWordsInMemoryOrder) {
  const unsigned int words[2] = {0x34333231u, 0x38373635u};  // "12345678" on a little-endian machine
  EXPECT_EQ(CalcCrc32(0, words, 2), crc32(0, Bytes("12345678"), 8));
  EXPECT_EQ(CalcCrc32(0x55u, words, 0), 0x55u);
  std::mt19937 rng(3);
  std::vector<unsigned int> many(16385);
  for (auto& w : many)
    w = static_cast<unsigned int>(rng());
  EXPECT_EQ(CalcCrc32(9, many.data(), many.size()),
            Zlib()(9, reinterpret_cast<const unsigned char*>(many.data()), many.size() * 4));
}

// The copy is exact and leaves the bytes around it alone, and the sum is crc32's, at every alignment of both
// ends (the streaming path needs a 16-byte aligned destination) and lengths around the block edges.
TEST_P(Crc32Kernel, CopyGivesTheBytesAndTheirCrc32) {
  std::mt19937 rng(11);
  const auto pool = RandomBytes(rng, 70000);
  for (size_t len : {0, 1, 15, 16, 63, 64, 127, 128, 129, 191, 192, 255, 1000, 65536, 65537}) {
    for (size_t to : {0, 1, 8, 15, 16}) {
      for (size_t from : {0, 3, 8}) {
        std::vector<uint8_t> room(len + 64, 0xA5);
        const size_t pad = (16 - reinterpret_cast<uintptr_t>(room.data()) % 16) % 16;
        uint8_t* const destination = room.data() + pad + to;
        const unsigned int start = static_cast<unsigned int>(rng());
        ASSERT_EQ(Crc32Copy(start, destination, pool.data() + from, len),
                  crc32(start, pool.data() + from, len))
            << "length " << len << " to +" << to << " from +" << from;
        ASSERT_EQ(std::memcmp(destination, pool.data() + from, len), 0) << "length " << len << " to +" << to;
        for (uint8_t* p = room.data(); p < room.data() + room.size(); ++p) {
          if (p < destination || p >= destination + len) {
            ASSERT_EQ(*p, 0xA5) << "byte " << (p - destination) << " outside the copy, length " << len;
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, Crc32Kernel, testing::ValuesIn(kCrc32Kernels), KernelName);

TEST_P(Crc64Kernel, CheckValues) {
  struct Case {
    const char* text;
    uint64_t result;
  } cases[] = {
      {"123456789", 0x93BF20A0F4B68CB8u},
      {"abc", 0x99AFE5CB65F1F7AAu},
      {"", 0xFFFFFFFFFFFFFFFFu},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Crc64Final(Crc64Update(Bytes(c.text), std::strlen(c.text), 0)), c.result);
  EXPECT_EQ(Crc64Update(Bytes("123456789"), 9, 0), 0x6C40DF5F0B497347u);  // the raw register
  EXPECT_EQ(Crc64Update(Bytes("56789"), 5, Crc64Update(Bytes("1234"), 4, 0)), 0x6C40DF5F0B497347u);
}

// Against the byte-wise definition: lengths around the block edges, every offset, random registers and cuts.
TEST_P(Crc64Kernel, MatchesTheByteWiseLoop) {
  std::mt19937 rng(11);
  const auto pool = RandomBytes(rng, 300000);
  for (size_t len : {1, 7, 8, 9, 16, 63, 64, 127, 128, 129, 255, 256, 4097, 65536, 280000}) {
    for (size_t off = 0; off < 16; ++off) {
      const uint64_t start = (uint64_t{rng()} << 32) | rng();
      ASSERT_EQ(Crc64Update(pool.data() + off, len, start),
                internal::Crc64ByteWise(start, pool.data() + off, len))
          << "length " << len << " offset " << off;
    }
  }
  for (int round = 0; round < 100; ++round) {
    const size_t len = rng() % 100000, cut = len ? rng() % len : 0;
    const uint64_t whole = internal::Crc64ByteWise(0, pool.data(), len);
    ASSERT_EQ(Crc64Update(pool.data() + cut, len - cut, Crc64Update(pool.data(), cut, 0)), whole) << len;
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, Crc64Kernel, testing::ValuesIn(kCrc64Kernels), KernelName);

TEST(CrcSelection, TheBestKernelIsChosenAndMissingOnesAreRefused) {
  ASSERT_TRUE(internal::SelectCrc32(Kernel::kBest));
  ASSERT_TRUE(internal::SelectCrc64(Kernel::kBest));
#if defined(__x86_64__)
  if (__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1")) {
    EXPECT_EQ(internal::SelectedCrc32(), Kernel::kClmul);
    EXPECT_EQ(internal::SelectedCrc64(), Kernel::kClmul);
  }
  EXPECT_FALSE(internal::SelectCrc32(Kernel::kArmCrc));
  EXPECT_FALSE(internal::SelectCrc64(Kernel::kPmull));
  EXPECT_NE(internal::SelectedCrc32(), Kernel::kArmCrc);  // a refused choice changes nothing
#endif
  EXPECT_EQ(internal::Crc32ByteWise(~0u, Bytes("123456789"), 9), ~0xCBF43926u);
}

}  // namespace
}  // namespace util
