#include "updater/image/image_trust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/ed25519.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/support/update_test_support.h"
#include "updater/image/image_check.h"
#include "updater/image/release_pins.h"
#include "util/byte_codec.h"

namespace image {
namespace {

struct KeyPair {
  std::array<uint8_t, 32> seed, pub;
  explicit KeyPair(uint8_t fill) {
    seed.fill(fill);
    EXPECT_TRUE(platform::Ed25519PublicKey(seed, pub));
  }
  std::string Hex() const { return updtest::Hex(pub); }
};

// Signs `img` in place as `fwimage sign` does: trailer, signature over the signing digest, then the CRC-64.
void Sign(std::vector<uint8_t>& img, const KeyPair& k, uint32_t securityVersion) {
  updtest::SignImage(img, k.seed, securityVersion);
}

// The stand-in image of release row `row`, whose whole digest is that row's placeholder pin.
std::vector<uint8_t> StandIn(int row) {
  return updtest::StandInRelease(row, ReleaseIdentityOf(row).id1);
}

// The device's verdict on `img` as its partition: the whole image check.
ImageError Verdict(const ImageTrust& trust, const std::vector<uint8_t>& img) {
  ImageCheck check(trust);
  check.Update(img.data(), img.size());
  return check.Finish();
}

class Files {
 public:
  std::string Write(const char* name, const std::string& text) {
    const std::string path = dir_.Path() + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
  }
  std::string Path(const char* name) const { return dir_.Path() + "/" + name; }
  std::string Missing() const { return Path("missing"); }

 private:
  testsupport::ScopedTempDir dir_{"updtrust."};
};

TEST(ImageTrust, AnExistingKeyFileInstallsSigningWhateverItHolds) {
  if (geteuid() != 0)
    GTEST_SKIP() << "the device takes only root's key and floor files";
  const KeyPair k(1);
  struct Case {
    const char* name;
    std::string text;  // NoFile: no file
    bool installed;
    size_t keys;
    const char* line;  // the one [E] line, or null for none
  };
  const Case cases[] = {
      {"NoFile", "", false, 0, nullptr},
      {"Empty", "", true, 0, "holds no key"},
      {"CommentsAndBlanks", "# keys\n\n   \n", true, 0, "holds no key"},
      {"OneKey", "# release key\n" + k.Hex() + " release-2026\n", true, 1, nullptr},
      {"UpperCaseWithCrLf",
       "\t" +
           [&] {
             std::string h = k.Hex();
             for (char& c : h)
               c = static_cast<char>(toupper(c));
             return h;
           }() +
           "\r\n",
       true, 1, nullptr},
      {"DamagedLine", k.Hex().substr(1) + "\n", true, 0, "line 1 of"},
      {"DamagedLineBesideAKey", "zz\n" + k.Hex() + "\n", true, 1, "line 1 of"},
      {"AllNul", std::string(65, '\0'), true, 0, "line 1 of"},
      {"NulPrefixed", std::string(1, '\0') + k.Hex() + "\n", true, 0, "line 1 of"},
  };
  auto img = updtest::MakeImage(4);
  Sign(img, k, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Files f;
    const std::string path = std::string(c.name) == "NoFile" ? f.Missing() : f.Write("keys", c.text);
    testsupport::LogCapture log;
    const ImageTrust t = ImageTrust::Load(path, f.Missing());
    EXPECT_EQ(t.Installed(), c.installed);
    EXPECT_EQ(t.KeyCount(), c.keys);
    EXPECT_EQ(Verdict(t, img), c.installed && c.keys == 0 ? ImageError::kBadSignature : ImageError::kNone);
    const std::string text = log.Text();
    const size_t errors = [&] {
      size_t n = 0;
      for (size_t at = text.find("[E] "); at != std::string::npos; at = text.find("[E] ", at + 1))
        ++n;
      return n;
    }();
    EXPECT_EQ(errors, c.line ? 1u : 0u) << text;
    if (c.line) {
      EXPECT_NE(text.find(c.line), std::string::npos) << text;
    }
  }
}

// A key file the process must not trust as it stands is installed with no usable key: only pinned releases
// pass, one [E] line names the cause, and nothing blocks (a FIFO or a device is never read).
TEST(ImageTrust, AKeyFileThatIsNotARootOwnedRegularFileHasNoUsableKey) {
  if (geteuid() != 0)
    GTEST_SKIP() << "the device takes only root's key and floor files";
  const KeyPair k(1);
  struct Case {
    const char* name;
    const char* cause;
  };
  const Case cases[] = {
      {"Directory", "not a regular file"},
      {"Fifo", "not a regular file"},
      {"LinkToDevZero", "a symbolic link"},
      {"LinkToAGoodFile", "a symbolic link"},
      {"WritableByOthers", "writable by others"},
      {"OwnedByAnotherUser", "owned by another user"},
      {"TooLarge", "too large"},
  };
  auto img = updtest::MakeImage(4);
  Sign(img, k, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Files f;
    const std::string name = c.name;
    const std::string path = f.Path("keys");
    if (name == "Directory") {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    } else if (name == "Fifo") {
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    } else if (name == "LinkToDevZero") {
      ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
    } else if (name == "LinkToAGoodFile") {
      ASSERT_EQ(symlink(f.Write("good", k.Hex() + "\n").c_str(), path.c_str()), 0);
    } else if (name == "WritableByOthers") {
      f.Write("keys", k.Hex() + "\n");
      ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    } else if (name == "OwnedByAnotherUser") {
      f.Write("keys", k.Hex() + "\n");
      if (chown(path.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "needs root to give the file away";
    } else if (name == "TooLarge") {
      f.Write("keys", k.Hex() + "\n" + std::string(ImageTrust::kMaxKeyFileSize, '#'));
    }
    testsupport::LogCapture log;
    const ImageTrust t = ImageTrust::Load(path, f.Missing());
    EXPECT_TRUE(t.Installed());
    EXPECT_EQ(t.KeyCount(), 0u);
    EXPECT_EQ(Verdict(t, img), ImageError::kBadSignature);
    EXPECT_EQ(Verdict(t, StandIn(2)), ImageError::kNone);
    EXPECT_NE(log.Text().find("[E] Image keys: " + path + " refused (" + c.cause + ")"), std::string::npos)
        << log.Text();
  }
}

TEST(ImageTrust, OnlyASignatureOfAKnownKeyOverEveryByteButTheDevicesOwnVerifies) {
  if (geteuid() != 0)
    GTEST_SKIP() << "the device takes only root's key and floor files";
  const KeyPair known(1), unknown(2);
  Files f;
  const ImageTrust t = ImageTrust::Load(f.Write("keys", known.Hex() + "\n"), f.Missing());
  auto img = updtest::MakeImage(5);
  EXPECT_EQ(Verdict(t, img), ImageError::kBadSignature);  // unsigned
  auto good = img;
  Sign(good, known, 0);
  EXPECT_EQ(Verdict(t, good), ImageError::kNone);
  // The sequence is the device's to change.
  auto sequenced = good;
  util::WriteU32Le(sequenced, FirmwareHeader::kSequenceOffset, 42);
  EXPECT_EQ(Verdict(t, sequenced), ImageError::kNone);

  // Each change below keeps the CRC-64 right (anyone can recompute it): only the signature can refuse it.
  const auto changed = [&](std::vector<uint8_t> edited) {
    updtest::SetImageCrc(edited);
    return Verdict(t, edited);
  };
  auto byUnknown = img;
  Sign(byUnknown, unknown, 0);
  EXPECT_EQ(Verdict(t, byUnknown), ImageError::kBadSignature);
  // The unknown key's signature under the known key's id.
  auto claimed = byUnknown;
  const auto id = ImageTrust::KeyIdOf(known.pub);
  std::copy(id.begin(), id.end(),
            claimed.begin() + SignatureTrailer::kOffset + SignatureTrailer::kKeyIdOffset);
  EXPECT_EQ(changed(claimed), ImageError::kBadSignature);
  auto tampered = good;
  tampered[3 * 65536 + 5] ^= 0x10;
  EXPECT_EQ(changed(tampered), ImageError::kBadSignature);
  auto raisedVersion = good;  // the security version is signed too
  raisedVersion[SignatureTrailer::kOffset + SignatureTrailer::kSecurityVersionOffset] ^= 0x01;
  EXPECT_EQ(changed(raisedVersion), ImageError::kBadSignature);
  // Header bytes 44-47 are outside the CRC-64 but inside the signature.
  auto word44 = good;
  util::WriteU32Le(word44, FirmwareHeader::kWord44Offset, 0xDEADBEEF);
  EXPECT_EQ(Verdict(t, word44), ImageError::kBadSignature);
  // A trailer of format version 1 (whose signature left bytes 44-47 out) makes an unsigned image.
  auto formatOne = good;
  util::WriteU32Le(formatOne, SignatureTrailer::kOffset + SignatureTrailer::kFormatVersionOffset, 1);
  EXPECT_EQ(changed(formatOne), ImageError::kBadSignature);
}

// A pin is the whole digest of one release's image and stands only for the row the image identifies as.
TEST(ImageTrust, APinAcceptsExactlyItsOwnReleaseImage) {
  if (geteuid() != 0)
    GTEST_SKIP() << "the device takes only root's key and floor files";
  const KeyPair k(1);
  Files f;
  const ImageTrust t = ImageTrust::Load(f.Write("keys", k.Hex() + "\n"), f.Missing());
  for (int row = 0; row < kReleaseCount; ++row)
    EXPECT_EQ(Verdict(t, StandIn(row)), ImageError::kNone) << row;

  // Row 4's image given row 7's identity by 8 bytes of its end: refused (the bytes count in the pin).
  auto asRow7 = StandIn(4);
  updtest::ForgeImageCrc(asRow7, ReleaseIdentityOf(7).id1);
  EXPECT_EQ(Verdict(t, asRow7), ImageError::kBadSignature);
  // A byte of the signature field of a pinned image counts as much as any other.
  for (const size_t offset : {size_t{kSignatureField.begin}, size_t{kSignatureField.end - 1}, size_t{44}}) {
    auto edited = StandIn(4);
    edited[offset] ^= 0x01;
    updtest::SetImageCrc(edited);
    EXPECT_EQ(Verdict(t, edited), ImageError::kBadSignature) << offset;
  }
}

TEST(ImageTrust, TheRollbackFloorHoldsForSignedAndPinnedImages) {
  if (geteuid() != 0)
    GTEST_SKIP() << "the device takes only root's key and floor files";
  struct Case {
    const char* name;
    const char* text;  // null: no file
    bool readable;
    uint32_t floor;
  };
  const Case cases[] = {
      {"Absent", nullptr, true, 0},
      {"Decimal", "5\n", true, 5},
      {"Hex", "0x10", true, 16},
      {"Empty", "", false, 0},
      {"Word", "five\n", false, 0},
      {"TrailingBlank", "5 \n", false, 0},
      {"TooBig", "4294967296", false, 0},
      {"Max", "4294967295", true, 0xFFFFFFFF},
      {"TooLong", "00000000000000000000000000000005", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Files f;
    const std::string path = c.text ? f.Write("floor", c.text) : f.Missing();
    uint32_t floor = 99;
    EXPECT_EQ(ImageTrust::ReadFloor(path.c_str(), floor), c.readable);
    if (c.readable) {
      EXPECT_EQ(floor, c.floor);
    }
  }
  const KeyPair k(1);
  Files f;
  const std::string floorPath = f.Write("floor", "5\n");
  const ImageTrust t = ImageTrust::Load(f.Write("keys", k.Hex()), floorPath);
  for (const uint32_t version : {4u, 5u, 6u}) {
    auto img = updtest::MakeImage(6);
    Sign(img, k, version);
    EXPECT_EQ(Verdict(t, img), version < 5 ? ImageError::kNotAllowed : ImageError::kNone) << version;
  }
  // An unsigned release counts as security version 0: any floor refuses it.
  EXPECT_EQ(Verdict(t, StandIn(0)), ImageError::kNotAllowed);
  f.Write("floor", "0\n");
  EXPECT_EQ(Verdict(t, StandIn(0)), ImageError::kNone);
  // A floor file that holds no number, or is not to be trusted, refuses signed and pinned images alike.
  auto img = updtest::MakeImage(6);
  Sign(img, k, 100);
  f.Write("floor", "x\n");
  EXPECT_EQ(Verdict(t, img), ImageError::kNotAllowed);
  f.Write("floor", "0\n");
  ASSERT_EQ(chmod(floorPath.c_str(), 0666), 0);
  testsupport::LogCapture log;
  EXPECT_EQ(Verdict(t, img), ImageError::kNotAllowed);
  EXPECT_EQ(Verdict(t, StandIn(0)), ImageError::kNotAllowed);
  EXPECT_NE(log.Text().find("[E] Rollback floor: " + floorPath + " refused (writable by others)"),
            std::string::npos);
}

}  // namespace
}  // namespace image
