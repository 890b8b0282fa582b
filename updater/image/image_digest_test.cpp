#include "updater/image/image_digest.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "updater/image/geometry.h"

namespace image {
namespace {

std::vector<uint8_t> Patterned() {
  std::vector<uint8_t> img(kPartitionSize);
  std::mt19937 rng(3);
  for (auto& b : img)
    b = static_cast<uint8_t>(rng());
  return img;
}

// Which bytes each digest counts: the signing digest leaves out the CRC-64, the sequence and the signature;
// the whole digest (a pin) only the CRC-64 and the sequence. Header bytes 44-47 count in both.
TEST(ImageDigest, EachDigestLeavesOutOnlyItsMaskedBytes) {
  const auto img = Patterned();
  const auto base = ImageDigest::Of(img);
  constexpr size_t kSig = kSignatureField.begin;
  struct Case {
    size_t offset;
    bool countsForSigning;
    bool countsForWhole;
  };
  for (const Case c :
       {Case{0, true, true}, Case{31, true, true}, Case{32, false, false}, Case{40, false, false},
        Case{43, false, false}, Case{44, true, true}, Case{47, true, true}, Case{48, true, true},
        Case{kTrailerOffset, true, true}, Case{kSig - 1, true, true}, Case{kSig, false, true},
        Case{kSig + 63, false, true}, Case{kSig + 64, true, true}, Case{kPartitionSize - 1, true, true}}) {
    auto changed = img;
    changed[c.offset] ^= 0x01;
    const auto d = ImageDigest::Of(changed);
    EXPECT_EQ(d.signing != base.signing, c.countsForSigning) << c.offset;
    EXPECT_EQ(d.whole != base.whole, c.countsForWhole) << c.offset;
  }
}

TEST(ImageDigest, PiecesOfAnySizeGiveTheSameDigests) {
  const auto img = Patterned();
  const auto once = ImageDigest::Of(img);
  EXPECT_NE(once.signing, once.whole);
  // Piece sizes that straddle the masked spans and the fork at the signature field in different ways, and
  // one that ends exactly where the signature field begins.
  const size_t toField = kSignatureField.begin;
  for (const size_t piece : {size_t{1} << 16, size_t{4096}, size_t{33}, size_t{65537}, toField}) {
    ImageDigest d;
    for (size_t at = 0; at < img.size(); at += piece)
      d.Update(img.data() + at, std::min(piece, img.size() - at));
    const auto pieces = d.Final();
    EXPECT_EQ(pieces.signing, once.signing) << piece;
    EXPECT_EQ(pieces.whole, once.whole) << piece;
  }
}

}  // namespace
}  // namespace image
