#include "updater/image/image_check.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/update_test_support.h"
#include "util/byte_codec.h"

namespace image {
namespace {

ImageError CheckInPieces(const std::vector<uint8_t>& img, size_t piece, const ImageTrust& trust) {
  ImageCheck check(trust);
  for (size_t at = 0; at < img.size(); at += piece)
    check.Update(img.data() + at, std::min(piece, img.size() - at));
  return check.Finish();
}

TEST(ImageCheck, WithoutKeysTheCrc64OverTheWholeImageDecides) {
  const ImageTrust noKeys;
  auto img = updtest::MakeImage(5);
  for (const size_t piece : {size_t{65536}, size_t{4096}, size_t{37}, img.size()})
    EXPECT_EQ(CheckInPieces(img, piece, noKeys), ImageError::kNone) << piece;
  // Header bytes 32-47 are outside the CRC-64; every other byte is inside.
  auto sequence = img;
  util::WriteU32Le(sequence, 40, 1234);
  util::WriteU32Le(sequence, 44, 99);
  EXPECT_EQ(CheckInPieces(sequence, 65536, noKeys), ImageError::kNone);
  for (const size_t offset : {size_t{0}, size_t{31}, size_t{48}, img.size() - 1}) {
    auto changed = img;
    changed[offset] ^= 0x80;
    EXPECT_EQ(CheckInPieces(changed, 65536, noKeys), ImageError::kBadCrc) << offset;
  }
  // Fewer than 4096 bytes never pass, whatever their CRC-64.
  std::vector<uint8_t> tiny(img.begin(), img.begin() + 4095);
  updtest::SetImageCrc(tiny);
  EXPECT_EQ(CheckInPieces(tiny, 4095, noKeys), ImageError::kBadCrc);
  std::vector<uint8_t> small(img.begin(), img.begin() + 4096);
  updtest::SetImageCrc(small);
  EXPECT_EQ(CheckInPieces(small, 4096, noKeys), ImageError::kNone);
}

}  // namespace
}  // namespace image
