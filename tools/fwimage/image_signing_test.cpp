#include "tools/fwimage/image_signing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scoped_temp_dir.h"
#include "tools/fwimage/fw_image.h"
#include "updater/image/image_check.h"
#include "updater/image/image_digest.h"
#include "updater/image/release_pins.h"
#include "updater/image/signature_trailer.h"

namespace fwimage {
namespace {

using image::ImageDigest;
using image::ImageError;
using image::ImageTrust;
using image::SignatureTrailer;

std::vector<uint8_t> Image(uint64_t seed, uint32_t minor = 6, uint32_t patch = 0) {
  ImageSpec request;
  request.seed = seed;
  request.versionMinor = minor;
  request.versionPatch = patch;
  std::vector<uint8_t> img;
  std::string error;
  EXPECT_TRUE(MakeImage(request, img, error)) << error;
  return img;
}

TEST(ImageSigning, ForgedCrcIsTheTargetAndOnlyTheTailChanges) {
  const auto img = Image(2);
  for (const uint64_t target : {uint64_t{0}, uint64_t{0xFFFFFFFFFFFFFFFF}, uint64_t{0x66C27450F20E3795}}) {
    auto forged = img;
    ASSERT_TRUE(ForgeCrc(forged, target));
    bool matches = false;
    DescribeImage(forged, matches);
    EXPECT_TRUE(matches) << target;
    EXPECT_EQ(ImageCrc64(forged), target);
    EXPECT_TRUE(std::equal(img.begin() + 40, img.end() - 8, forged.begin() + 40));
  }
}

// The 8 bytes may lie anywhere after the header (the tests forge through bytes a digest leaves out); only
// they and the stored CRC-64 change, and no place that overlaps the header or the end is taken.
TEST(ImageSigning, ForgedCrcAtAnOffsetChangesOnlyThoseBytes) {
  const auto img = Image(2);
  const size_t at = kPartitionSize - 128 + 32;
  auto forged = img;
  ASSERT_TRUE(ForgeCrc(forged, 0xEC4DA82575F5ECA7, at));
  EXPECT_EQ(ImageCrc64(forged), 0xEC4DA82575F5ECA7u);
  bool matches = false;
  DescribeImage(forged, matches);
  EXPECT_TRUE(matches);
  EXPECT_TRUE(std::equal(img.begin() + 40, img.begin() + static_cast<long>(at), forged.begin() + 40));
  EXPECT_TRUE(std::equal(img.begin() + static_cast<long>(at + 8), img.end(),
                         forged.begin() + static_cast<long>(at + 8)));
  for (const size_t bad : {size_t{0}, size_t{kHeaderSize - 1}, kPartitionSize - 7, kPartitionSize + 1}) {
    auto copy = img;
    EXPECT_FALSE(ForgeCrc(copy, 1, bad)) << bad;
  }
}

// What `fwimage sign` writes is what the device accepts: the device's own check decides.
TEST(ImageSigning, SignedImageVerifiesOnTheDeviceAndInInfo) {
  testsupport::ScopedTempDir dir("fwsign.");
  const std::string key = dir.Path() + "/k";
  PublicKey pub;
  std::string error;
  ASSERT_TRUE(WriteNewKeyPair(key, pub, error)) << error;
  EXPECT_FALSE(WriteNewKeyPair(key, pub, error));  // never overwrites a key
  Seed seed;
  PublicKey readPub;
  ASSERT_TRUE(ReadSeedFile(key.c_str(), seed, error)) << error;
  ASSERT_TRUE(ReadPublicKeyFile((key + ".pub").c_str(), readPub, error)) << error;
  EXPECT_EQ(readPub, pub);

  auto img = Image(3);
  ASSERT_TRUE(SignImage(img, seed, 9, error)) << error;
  bool matches = false;
  DescribeImage(img, matches);
  EXPECT_TRUE(matches);
  // The device takes only root's key file: as another user the check below is left out.
  const ImageTrust device = ImageTrust::Load(key + ".pub", dir.Path() + "/nofloor");
  image::ImageCheck check(device);
  check.Update(img.data(), img.size());
  const auto trailer = check.Trailer();
  ASSERT_TRUE(trailer);
  EXPECT_EQ(trailer->securityVersion, 9u);
  EXPECT_EQ(trailer->keyId, ImageTrust::KeyIdOf(pub));
  if (geteuid() == 0) {
    EXPECT_EQ(check.Finish(), ImageError::kNone);
  }

  bool verifies = false;
  EXPECT_NE(DescribeSignature(img, pub, verifies).find("verifies against key"), std::string::npos);
  EXPECT_TRUE(verifies);
  PublicKey other = pub;
  other[5] ^= 1;
  DescribeSignature(img, other, verifies);
  EXPECT_FALSE(verifies);
  DescribeSignature(Image(3), pub, verifies);  // unsigned
  EXPECT_FALSE(verifies);

  // Signing again replaces the trailer; content in the trailer's place, or a part of a partition, is refused.
  ASSERT_TRUE(SignImage(img, seed, 10, error)) << error;
  auto content = Image(3);
  content[SignatureTrailer::kOffset + 100] = 0;
  EXPECT_FALSE(SignImage(content, seed, 0, error));
  EXPECT_NE(error.find("hold content"), std::string::npos) << error;
  auto part = Image(3);
  part.resize(65536);
  EXPECT_FALSE(SignImage(part, seed, 0, error));
}

// The placeholder pins of the release table are the whole digests of the stand-in releases its comment
// describes (what `fwimage info` prints as "pin:").
TEST(ImageSigning, StandInReleasesAreThePinsOfTheReleaseTable) {
  for (int row = 0; row < image::kReleaseCount; ++row) {
    auto img = Image(static_cast<uint64_t>(row), 3, static_cast<uint32_t>(row));
    ASSERT_TRUE(ForgeCrc(img, image::ReleaseIdentityOf(row).id1));
    EXPECT_EQ(ImageDigest::Of(img).whole, image::ReleasePinOf(row)) << row;
    bool verifies = false;
    EXPECT_NE(DescribeSignature(img, std::nullopt, verifies)
                  .find("pin:            " + Hex(image::ReleasePinOf(row))),
              std::string::npos);
  }
}

}  // namespace
}  // namespace fwimage
