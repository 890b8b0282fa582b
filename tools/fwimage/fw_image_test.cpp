#include "tools/fwimage/fw_image.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "util/byte_codec.h"

namespace fwimage {
namespace {

std::vector<uint8_t> Make(const ImageSpec& request) {
  std::vector<uint8_t> image;
  std::string error;
  EXPECT_TRUE(MakeImage(request, image, error)) << error;
  return image;
}

bool CrcMatches(const std::vector<uint8_t>& image) {
  return ImageCrc64(image) == util::ReadU64Le(image, 32);
}

TEST(FwImage, HeaderFieldsSitAtTheirDeviceOffsets) {
  ImageSpec request;
  request.versionMajor = 2;
  request.versionMinor = 5;
  request.versionPatch = 17;
  request.sequence = 41;
  request.dataVersions[*DataVersionIndex("settings")] = 0x10250505;
  request.dataVersions[*DataVersionIndex("callerAliasSettings")] = 0x20240524;
  request.dataVersions[*DataVersionIndex("extra3")] = 7;
  std::vector<uint8_t> image = Make(request);
  ASSERT_EQ(image.size(), 0xE30000u);
  EXPECT_EQ(util::ReadU32Le(image, 4), 0xA694F08Eu);
  EXPECT_EQ(util::ReadU32Le(image, 12), 2u);
  EXPECT_EQ(util::ReadU32Le(image, 16), 5u);
  EXPECT_EQ(util::ReadU32Le(image, 20), 17u);
  for (size_t off : {24u, 28u}) {
    uint32_t size = util::ReadU32Le(image, off);
    EXPECT_GE(size, 0x10000u) << off;
    EXPECT_LE(size, 0x8000000u) << off;
  }
  EXPECT_EQ(util::ReadU32Le(image, 40), 41u);
  EXPECT_EQ(util::ReadU32Le(image, 48), 0x10250505u);
  EXPECT_EQ(util::ReadU32Le(image, 100), 0x20240524u);
  EXPECT_EQ(util::ReadU32Le(image, 112), 7u);
  EXPECT_EQ(util::ReadU32Le(image, 52), 0u);
  EXPECT_TRUE(CrcMatches(image));
}

// The verifier leaves bytes 32 to 47 out of the sum (the device raises `sequence` after writing); every other
// byte of the partition counts, the erased tail included.
TEST(FwImage, CrcCoversEverythingButTheMaskedSpan) {
  std::vector<uint8_t> image = Make({});
  for (size_t off : {40u, 44u, 47u}) {
    std::vector<uint8_t> copy = image;
    copy[off] ^= 0x5A;
    EXPECT_TRUE(CrcMatches(copy)) << "byte " << off;
  }
  for (size_t off : {0u, 31u, 48u, 115u, 116u, 0xC00000u, 0xE2FFFFu}) {
    std::vector<uint8_t> copy = image;
    copy[off] ^= 0x01;
    EXPECT_FALSE(CrcMatches(copy)) << "byte " << off;
    bool matches = true;
    EXPECT_NE(DescribeImage(copy, matches).find("DOES NOT MATCH"), std::string::npos);
    EXPECT_FALSE(matches);
  }
}

TEST(FwImage, PayloadFollowsTheHeaderAndTheRestIsErased) {
  ImageSpec request;
  request.payload = std::vector<uint8_t>{1, 2, 3, 0, 0xFF, 9};
  std::vector<uint8_t> image = Make(request);
  EXPECT_TRUE(std::equal(request.payload->begin(), request.payload->end(), image.begin() + kPayloadOffset));
  EXPECT_TRUE(
      std::all_of(image.begin() + kPayloadOffset + 6, image.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(util::ReadU32Le(image, 24), 0x10000u) << "a small image still declares one block";
  EXPECT_TRUE(CrcMatches(image));
}

TEST(FwImage, PayloadLimitIsThePartitionLessTheHeader) {
  ImageSpec request;
  request.payload = std::vector<uint8_t>(kPartitionSize - kHeaderSize, 0x33);
  std::vector<uint8_t> image;
  std::string error;
  EXPECT_TRUE(MakeImage(request, image, error)) << error;
  EXPECT_EQ(image.back(), 0x33);
  request.payload->push_back(0x33);
  EXPECT_FALSE(MakeImage(request, image, error));
  EXPECT_NE(error.find("does not fit"), std::string::npos) << error;
}

TEST(FwImage, GeneratedContentIsDeterministicPerSeed) {
  ImageSpec a, b;
  a.seed = 1;
  b.seed = 2;
  std::vector<uint8_t> a1 = Make(a), a2 = Make(a), b1 = Make(b);
  EXPECT_EQ(a1, a2);
  EXPECT_NE(util::ReadU64Le(a1, 32), util::ReadU64Le(b1, 32));
  // Busy content up to the generated end, erased flash after it.
  EXPECT_LT(std::count(a1.begin() + kPayloadOffset, a1.begin() + kGeneratedEnd, 0xFF), kGeneratedEnd / 100);
  EXPECT_TRUE(std::all_of(a1.begin() + kGeneratedEnd, a1.end(), [](uint8_t v) { return v == 0xFF; }));
}

}  // namespace
}  // namespace fwimage
