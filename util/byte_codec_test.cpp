#include "util/byte_codec.h"

#include <gtest/gtest.h>

#include <array>

#include "util/text_copy.h"

namespace util {

TEST(ByteCodec, ReadsLittleEndianAtUnalignedOffsets) {
  const std::array<uint8_t, 11> b{0xAA, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF, 0x80};
  EXPECT_EQ(util::ReadU16Le(b, 1), 0x0201);
  EXPECT_EQ(util::ReadU32Le(b, 1), 0x04030201u);
  EXPECT_EQ(util::ReadU64Le(b, 1), 0x0807060504030201ull);
  EXPECT_EQ(util::ReadI16Le(b, 9), static_cast<int16_t>(0x80FF));
}

TEST(ByteCodec, WritesRoundTripWithoutTouchingNeighbours) {
  std::array<uint8_t, 12> b{};
  b.fill(0x5A);
  util::WriteU32Le(b, 3, 0xDEADBEEF);
  util::WriteU16Le(b, 7, 0x1234);
  EXPECT_EQ(b[2], 0x5A);
  EXPECT_EQ(b[3], 0xEF);
  EXPECT_EQ(b[6], 0xDE);
  EXPECT_EQ(b[7], 0x34);
  EXPECT_EQ(b[9], 0x5A);
  EXPECT_EQ(util::ReadU32Le(b, 3), 0xDEADBEEFu);
  util::WriteU64Le(b, 1, 0x0102030405060708ull);
  EXPECT_EQ(util::ReadU64Le(b, 1), 0x0102030405060708ull);
}

TEST(TextCopy, CutsToFieldMinusOneAndZeroFills) {
  const uint8_t src[6] = {'a', 'b', 'c', 'd', 'e', 'f'};  // no NUL inside its field
  std::array<uint8_t, 4> dst;
  dst.fill(0x77);
  util::CopyField(dst, src);
  EXPECT_EQ(util::ReadField(dst), "abc");
  EXPECT_EQ(dst[3], 0);
  std::array<uint8_t, 8> wide;
  wide.fill(0x77);
  util::CopyField(wide, src);
  EXPECT_EQ(util::ReadField(wide), "abcdef");
  EXPECT_EQ(wide[6], 0);
  EXPECT_EQ(wide[7], 0);
}

}  // namespace util
