#include "updater/image_trust.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/ed25519.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_temp_dir.h"
#include "updater/testing/update_test_support.h"
#include "updater/updater.h"

namespace updater {
namespace {

using Verdict = ImageTrust::Verdict;

struct KeyPair {
  std::array<uint8_t, 32> seed, pub;
  explicit KeyPair(uint8_t fill) {
    seed.fill(fill);
    EXPECT_TRUE(platform::Ed25519PublicKey(seed, pub));
  }
  std::string Hex() const {
    std::string h;
    char two[3];
    for (uint8_t b : pub) {
      snprintf(two, sizeof two, "%02x", b);
      h += two;
    }
    return h;
  }
};

// Signs `img` in place as `fwimage sign` does: trailer, signature over the digest, then the CRC-64.
void Sign(std::vector<uint8_t>& img, const KeyPair& k, uint32_t securityVersion) {
  SignatureTrailer t;
  t.securityVersion = securityVersion;
  t.keyId = ImageTrust::KeyIdOf(k.pub);
  const std::span<uint8_t, SignatureTrailer::kSize> at(img.data() + SignatureTrailer::kOffset,
                                                       SignatureTrailer::kSize);
  t.Encode(at);
  const ImageDigest::Digest d = ImageDigest::Of(img);
  ASSERT_TRUE(platform::Ed25519Sign(k.seed, d, t.signature));
  t.Encode(at);
  updtest::SetImageCrc(img);
}

class Files {
 public:
  std::string Write(const char* name, const std::string& text) {
    const std::string path = dir_.Path() + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  std::string Missing() const { return dir_.Path() + "/missing"; }

 private:
  testsupport::ScopedTempDir dir_{"updtrust."};
};

TEST(ImageTrust, KeyFileDecidesWhetherSigningIsInstalled) {
  const KeyPair k(1);
  struct Case {
    const char* name;
    std::string text;  // none: no file
    bool installed;
    bool acceptsSigned;
    const char* line;  // expected log line, or null
  };
  const Case cases[] = {
      {"NoFile", "", false, false, nullptr},
      {"Empty", "", false, false, nullptr},
      {"CommentsAndBlanks", "# keys\n\n   \n", false, false, nullptr},
      {"OneKey", "# release key\n" + k.Hex() + " release-2026\n", true, true, "1 public key(s)"},
      {"UpperCase",
       "\t" +
           [&] {
             std::string h = k.Hex();
             for (char& c : h)
               c = static_cast<char>(toupper(c));
             return h;
           }() +
           "\r\n",
       true, true, nullptr},
      {"DamagedLineRefusesAll", k.Hex().substr(1) + "\n", true, false, "line 1 of"},
      {"DamagedLineBesideAKey", "zz\n" + k.Hex() + "\n", true, true, "line 1 of"},
  };
  auto img = updtest::MakeImage(4);
  Sign(img, k, 3);
  const auto digest = ImageDigest::Of(img);
  ImageDigest withTrailer;
  withTrailer.Update(img.data(), img.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Files f;
    const std::string path = std::string(c.name) == "NoFile" ? f.Missing() : f.Write("keys", c.text);
    testsupport::LogCapture log;
    const ImageTrust t = ImageTrust::Load(path.c_str(), f.Missing().c_str());
    EXPECT_EQ(t.Installed(), c.installed);
    if (c.installed) {
      EXPECT_EQ(t.Check(digest, withTrailer.Trailer()) == Verdict::kAccepted, c.acceptsSigned);
    }
    if (c.line) {
      EXPECT_NE(log.Text().find(c.line), std::string::npos) << log.Text();
    }
  }
}

TEST(ImageTrust, OnlyASignatureOfAKnownKeyOverTheSameImageVerifies) {
  const KeyPair known(1), unknown(2);
  Files f;
  const ImageTrust t = ImageTrust::Load(f.Write("keys", known.Hex() + "\n").c_str(), f.Missing().c_str());
  const auto verdict = [&](const std::vector<uint8_t>& img) {
    ImageDigest d;
    d.Update(img.data(), img.size());
    return t.Check(d.Final(), d.Trailer());
  };
  auto img = updtest::MakeImage(5);
  EXPECT_EQ(verdict(img), Verdict::kBadSignature);  // unsigned
  auto good = img;
  Sign(good, known, 0);
  EXPECT_EQ(verdict(good), Verdict::kAccepted);
  // The sequence is the device's to change.
  auto sequenced = good;
  util::WriteU32Le(sequenced, 40, 42);
  EXPECT_EQ(verdict(sequenced), Verdict::kAccepted);

  auto byUnknown = img;
  Sign(byUnknown, unknown, 0);
  EXPECT_EQ(verdict(byUnknown), Verdict::kBadSignature);
  // The unknown key's signature under the known key's id.
  auto claimed = byUnknown;
  const auto id = ImageTrust::KeyIdOf(known.pub);
  std::copy(id.begin(), id.end(),
            claimed.begin() + SignatureTrailer::kOffset + SignatureTrailer::kKeyIdOffset);
  EXPECT_EQ(verdict(claimed), Verdict::kBadSignature);
  auto tampered = good;
  tampered[3 * 65536 + 5] ^= 0x10;
  EXPECT_EQ(verdict(tampered), Verdict::kBadSignature);
  auto raisedVersion = good;  // the security version is signed too
  raisedVersion[SignatureTrailer::kOffset + SignatureTrailer::kSecurityVersionOffset] ^= 0x01;
  EXPECT_EQ(verdict(raisedVersion), Verdict::kBadSignature);
}

TEST(ImageTrust, RollbackFloor) {
  struct Case {
    const char* name;
    const char* text;  // null: no file
    bool readable;
    uint32_t floor;
  };
  const Case cases[] = {
      {"Absent", nullptr, true, 0},       {"Decimal", "5\n", true, 5},
      {"Hex", "0x10", true, 16},          {"Empty", "", false, 0},
      {"Word", "five\n", false, 0},       {"TrailingBlank", "5 \n", false, 0},
      {"TooBig", "4294967296", false, 0}, {"Max", "4294967295", true, 0xFFFFFFFF},
  };
  const KeyPair k(1);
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
  Files f;
  const std::string floorPath = f.Write("floor", "5\n");
  const ImageTrust t = ImageTrust::Load(f.Write("keys", k.Hex()).c_str(), floorPath.c_str());
  for (const uint32_t version : {4u, 5u, 6u}) {
    auto img = updtest::MakeImage(6);
    Sign(img, k, version);
    ImageDigest d;
    d.Update(img.data(), img.size());
    EXPECT_EQ(t.Check(d.Final(), d.Trailer()), version < 5 ? Verdict::kBelowFloor : Verdict::kAccepted)
        << version;
  }
  // A floor file that holds no number refuses signed images.
  f.Write("floor", "x\n");
  auto img = updtest::MakeImage(6);
  Sign(img, k, 100);
  ImageDigest d;
  d.Update(img.data(), img.size());
  EXPECT_EQ(t.Check(d.Final(), d.Trailer()), Verdict::kBelowFloor);
}

// Through the writer: a refused image is reported with its reason and keeps the running sequence; an
// accepted one is the same update as without keys.
TEST(ImageTrust, WriterReportsTheVerdictAndRaisesOnlyAnAcceptedImage) {
  const KeyPair known(1), unknown(2);
  Files f;
  const ImageTrust t =
      ImageTrust::Load(f.Write("keys", known.Hex() + "\n").c_str(), f.Write("floor", "3\n").c_str());
  struct Case {
    const char* name;
    const KeyPair* key;
    uint32_t securityVersion;
    std::string event;
    uint32_t sequence;
  };
  const Case cases[] = {
      {"Signed", &known, 3, "Outcome", 42},
      {"Unsigned", nullptr, 0, std::string("Error: ") + kReasonBadSignature, 41},
      {"UnknownKey", &unknown, 3, std::string("Error: ") + kReasonBadSignature, 41},
      {"BelowFloor", &known, 2, std::string("Error: ") + kReasonNotAllowed, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    updtest::Panel p;
    testsupport::LogCapture log;  // 228 block lines
    Updater u(p.cmdline().c_str(), &t);
    auto img = updtest::MakeImage(7);
    if (c.key)
      Sign(img, *c.key, c.securityVersion);
    struct Recorder : UpdateReporter {
      void ReportError(const char* reason) override { events.push_back(std::string("Error: ") + reason); }
      void ReportOutcome() override { events.push_back("Outcome"); }
      std::vector<std::string> events;
    } r;
    for (uint32_t i = 0; i < 227; ++i)
      u.FlashWorker(r, updtest::MakeChunk(img.data() + i * 65536ull, i, updtest::LastIf(i == 226)));
    EXPECT_EQ(r.events, std::vector<std::string>{c.event});
    EXPECT_EQ(util::ReadU32Le(updtest::ReadFile(p.fallback()), 40), c.sequence);
  }
}

}  // namespace
}  // namespace updater
