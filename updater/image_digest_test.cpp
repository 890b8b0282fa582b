#include "updater/image_digest.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "updater/updater.h"

namespace updater {
namespace {

std::vector<uint8_t> Patterned() {
  std::vector<uint8_t> img(Updater::kPartitionSize);
  std::mt19937 rng(3);
  for (auto& b : img)
    b = static_cast<uint8_t>(rng());
  return img;
}

TEST(ImageDigest, LeavesOutTheChangingHeaderBytesAndTheSignatureOnly) {
  const auto img = Patterned();
  const auto base = ImageDigest::Of(img);
  constexpr size_t kSig = SignatureTrailer::kOffset + SignatureTrailer::kSignatureOffset;
  struct Case {
    size_t offset;
    bool counts;
  };
  for (const Case c :
       {Case{0, true}, Case{31, true}, Case{32, false}, Case{40, false}, Case{47, false}, Case{48, true},
        Case{SignatureTrailer::kOffset, true}, Case{kSig - 1, true}, Case{kSig, false},
        Case{kSig + 63, false}, Case{kSig + 64, true}, Case{Updater::kPartitionSize - 1, true}}) {
    auto changed = img;
    changed[c.offset] ^= 0x01;
    EXPECT_EQ(ImageDigest::Of(changed) != base, c.counts) << c.offset;
  }
}

TEST(ImageDigest, PiecesOfAnySizeGiveTheSameDigestAndTrailer) {
  auto img = Patterned();
  SignatureTrailer t;
  t.securityVersion = 7;
  t.keyId = {1, 2, 3, 4, 5, 6, 7, 8};
  t.signature.fill(0xAB);
  t.Encode(std::span<uint8_t, SignatureTrailer::kSize>(img.data() + SignatureTrailer::kOffset,
                                                       SignatureTrailer::kSize));
  const auto whole = ImageDigest::Of(img);
  // Piece sizes that straddle both masked spans and the trailer in different ways.
  for (const size_t piece : {size_t{1} << 16, size_t{4096}, size_t{33}, size_t{65537}}) {
    ImageDigest d;
    for (size_t at = 0; at < img.size(); at += piece)
      d.Update(img.data() + at, std::min(piece, img.size() - at));
    EXPECT_EQ(d.Final(), whole) << piece;
    const auto read = d.Trailer();
    ASSERT_TRUE(read) << piece;
    EXPECT_EQ(read->securityVersion, 7u);
    EXPECT_EQ(read->keyId, t.keyId);
    EXPECT_EQ(read->signature, t.signature);
  }
  // Short of the trailer's end, or with another format version, there is none.
  ImageDigest shortOne;
  shortOne.Update(img.data(), img.size() - 1);
  EXPECT_FALSE(shortOne.Trailer());
  img[SignatureTrailer::kOffset + SignatureTrailer::kFormatVersionOffset] = 2;
  ImageDigest other;
  other.Update(img.data(), img.size());
  EXPECT_FALSE(other.Trailer());
}

}  // namespace
}  // namespace updater
