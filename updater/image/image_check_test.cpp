#include "updater/image/image_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/ed25519.h"
#include "tests/support/scoped_temp_dir.h"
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

// `check` fed `img` a block at a time, as the partition writer feeds it.
void FeedBlocks(ImageCheck& check, const std::vector<uint8_t>& img) {
  for (size_t at = 0; at < img.size(); at += kBlockSize)
    check.Update(img.data() + at, std::min<size_t>(kBlockSize, img.size() - at));
}

// The partition read back as `flash` takes the digests of `received` only when the two hold the same bytes
// wherever the digests count them; otherwise nothing is decided, and the partition's own digests (Finish of
// a digesting check) give the verdict it always had.
TEST(ImageCheck, FinishWithTakesTheReceivedDigestsOnlyForTheSameBytes) {
  if (geteuid() != 0)
    GTEST_SKIP() << "the device takes only root's key files";
  std::array<uint8_t, 32> seed{}, pub{};
  seed.fill(1);
  ASSERT_TRUE(platform::Ed25519PublicKey(seed, pub));
  const testsupport::ScopedTempDir dir("updcheck.");
  const std::string keys = dir.Path() + "/keys";
  std::ofstream(keys) << updtest::Hex(pub) << "\n";
  const ImageTrust trust = ImageTrust::Load(keys, "");
  ASSERT_EQ(trust.KeyCount(), 1u);

  auto img = updtest::MakeImage(3);
  updtest::SignImage(img, seed, 4);
  auto other = updtest::MakeImage(4);
  updtest::SignImage(other, seed, 4);
  auto forged = img;
  forged[kSignatureField.begin] ^= 0x01;
  updtest::SetImageCrc(forged);

  const auto with = [&img](auto change) {
    auto changed = img;
    change(changed);
    return changed;
  };
  const auto sequence = with([](auto& b) { util::WriteU32Le(b, 40, 99); });
  const auto word44 = with([](auto& b) { b[45] ^= 0x01; });
  const auto securityVersion = with([](auto& b) {
    b[kTrailerOffset + 12] ^= 0x01;
    updtest::SetImageCrc(b);
  });
  const auto byteChanged = with([](auto& b) { b[5 * kBlockSize + 3] ^= 0x01; });
  auto shorter = img;
  shorter.resize(2 * kBlockSize);
  updtest::SetImageCrc(shorter);

  struct Case {
    const char* name;
    const std::vector<uint8_t>* received;
    const std::vector<uint8_t>* flash;
    std::optional<ImageError> taken;  // FinishWith
    ImageError own;                   // the flash's own verdict
  };
  const Case cases[] = {
      {"Same", &img, &img, ImageError::kNone, ImageError::kNone},
      {"OnlyTheSequenceDiffers", &img, &sequence, ImageError::kNone, ImageError::kNone},
      {"ForgedSignature", &forged, &forged, ImageError::kBadSignature, ImageError::kBadSignature},
      {"HeaderWord44", &img, &word44, std::nullopt, ImageError::kBadSignature},
      {"SecurityVersionWithItsCrc", &img, &securityVersion, std::nullopt, ImageError::kBadSignature},
      {"AnotherSignedImage", &img, &other, std::nullopt, ImageError::kNone},
      {"Shorter", &img, &shorter, std::nullopt, ImageError::kBadSignature},
      {"ByteChanged", &img, &byteChanged, ImageError::kBadCrc, ImageError::kBadCrc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageCheck received(trust);
    FeedBlocks(received, *c.received);
    ImageCheck flash = ImageCheck::CrcOnly(trust);
    FeedBlocks(flash, *c.flash);
    EXPECT_EQ(flash.FinishWith(received), c.taken);
    ImageCheck own(trust);
    FeedBlocks(own, *c.flash);
    EXPECT_EQ(own.Finish(), c.own);
  }
}

}  // namespace
}  // namespace image
