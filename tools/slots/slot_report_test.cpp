// The status of two partitions as the tool reports it, over partition fixtures in a temporary panel: which
// boots next and why under both tie rules, each partition's problem, and with keys installed the signer and
// security version. The JSON keys checked here are the ones the manual page calls stable.

#include "tools/slots/slot_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/ed25519.h"
#include "platform/partition_lock.h"
#include "tests/support/update_test_support.h"
#include "tools/slots/slots_status.h"
#include "updater/image/release_pins.h"
#include "util/byte_codec.h"

namespace slots {
namespace {

using updtest::MakeImage;
using updtest::WriteFile;

// A full-partition image of `seed` with `sequence` (CRC-64 valid).
std::vector<uint8_t> Image(uint32_t seed, uint32_t sequence) {
  return MakeImage(seed, sequence);
}

// Flips one bit far behind the header, after the checksum was set. Magic and sequence stay
// readable, so the image still looks newer or older as asked and fails on its CRC-64 alone.
std::vector<uint8_t> Broken(uint32_t seed, uint32_t sequence) {
  auto img = Image(seed, sequence);
  img[100000] ^= 0x01;
  return img;
}

// Has to be full size: a shorter run of 0xFF would be reported as a short partition before its
// magic is looked at.
std::vector<uint8_t> Erased() {
  return std::vector<uint8_t>(image::kPartitionSize, 0xFF);
}

// A key pair made from one repeated byte, so each run signs with the same keys and different fill
// values give different signers. The constructor uses EXPECT because ASSERT returns from the
// function, which a constructor does not allow.
struct KeyPair {
  std::array<uint8_t, 32> seed, pub;
  explicit KeyPair(uint8_t fill) {
    seed.fill(fill);
    EXPECT_TRUE(platform::Ed25519PublicKey(seed, pub));
  }
};

// The sequence is written again after signing. The cases below expect such an image to be
// bootable, so neither the checksum nor the signature may depend on that field; that is also what
// lets a tool change the boot order without the signing key.
std::vector<uint8_t> Signed(const KeyPair& k, uint32_t seed, uint32_t sequence, uint32_t securityVersion) {
  auto img = Image(seed, sequence);
  updtest::SignImage(img, k.seed, securityVersion);
  util::WriteU32Le(img, image::FirmwareHeader::kSequenceOffset, sequence);
  return img;
}

// Each test writes partition and trust files into its own temporary panel and calls Read, which
// examines them afresh. A test can therefore rewrite a file and read again without resetting
// anything.
class Slots : public testing::Test {
 protected:
  SlotsPaths Paths() const {
    const auto config = panel_.Config();
    return {config.cmdlinePath, config.imageKeysPath, config.rollbackFloorPath};
  }
  // Returns a value, so it can only use EXPECT; when the read fails, the test goes on with an
  // empty status and the error text is in the log.
  SlotsStatus Read(image::TieRule ties = image::TieRule::kLastBooted) {
    SlotsStatus s;
    std::string error;
    EXPECT_TRUE(SlotsStatus::Read(Paths(), ties, s, error)) << error;
    return s;
  }
  // A null `floor` leaves the floor file absent, which is different from an empty one. The unnamed
  // streams close at the end of their statements, so the contents are on disk before the next
  // Read.
  void Install(const std::string& keys, const char* floor) {
    std::ofstream(Paths().imageKeys) << keys;
    if (floor != nullptr)
      std::ofstream(Paths().rollbackFloor) << floor;
  }

  updtest::Panel panel_;
};

TEST_F(Slots, BootsNextAndWhyUnderBothTieRules) {
  struct Case {
    const char* name;
    std::vector<uint8_t> running, fallback;
    const char* lastBooted;  // boots_next with the contract's tie rule
    const char* other;       // with ties broken towards the other partition
    const char* reason;
    const char* runningProblem;  // null: bootable
    const char* fallbackProblem;
  };
  // Sequences decide only between two bootable images: 42 beats 41, and 40 loses to it. At 41
  // against 41 the tie rule decides, the one row where the two columns differ. In the wrap row 0
  // follows 0xFFFFFFFF by one step and counts as newer, which a plain comparison would get wrong.
  // The broken fallback shows that a higher sequence does not help an image that fails its check.
  const Case cases[] = {
      {"erased fallback", Image(1, 41), Erased(), "running", "running", "fallback not bootable", nullptr,
       "no image"},
      {"accepted update", Image(1, 41), Image(2, 42), "fallback", "fallback", "fallback newer", nullptr,
       nullptr},
      {"staged or withdrawn", Image(1, 41), Image(2, 40), "running", "running", "running newer", nullptr,
       nullptr},
      {"tie", Image(1, 41), Image(2, 41), "running", "fallback", "tie: last booted", nullptr, nullptr},
      {"broken newer fallback", Image(1, 41), Broken(2, 42), "running", "running", "fallback not bootable",
       nullptr, "bad CRC-64"},
      {"broken running", Broken(1, 41), Image(2, 40), "fallback", "fallback", "running not bootable",
       "bad CRC-64", nullptr},
      {"neither", Broken(1, 41), std::vector<uint8_t>(10, 0), "neither", "neither", "neither bootable",
       "bad CRC-64", "short partition (10 of 14876672 bytes)"},
      {"zeroed fallback", Image(1, 41), std::vector<uint8_t>(image::kPartitionSize, 0), "running", "running",
       "fallback not bootable", nullptr, "bad magic"},
      {"sequence wrap", Image(1, 0xFFFFFFFF), Image(2, 0), "fallback", "fallback", "fallback newer", nullptr,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(panel_.header(), c.running);
    WriteFile(panel_.fallback(), c.fallback);
    // Both rules are applied to the same files, so a difference between the two answers can come
    // only from the rule.
    const SlotsStatus last = Read(), other = Read(image::TieRule::kOther);
    // The results are C strings, so STREQ compares their text; EQ would compare pointers.
    EXPECT_STREQ(last.BootsNext(), c.lastBooted);
    EXPECT_STREQ(other.BootsNext(), c.other);
    EXPECT_STREQ(last.Reason(), c.reason);
    EXPECT_EQ(last.Running().Problem().value_or("bootable"),
              c.runningProblem ? c.runningProblem : "bootable");
    EXPECT_EQ(last.Fallback().Problem().value_or("bootable"),
              c.fallbackProblem ? c.fallbackProblem : "bootable");
    // The contract's own judgement of the same files.
    const image::ImageTrust none;
    // Ties the tool to the boot code: the choice in the status has to equal the one ChooseBoot
    // makes from its own examination. The default trust has no keys, matching a panel where none
    // were installed.
    EXPECT_EQ(image::ChooseBoot(image::ExaminePartitionFile(panel_.header().c_str(), none),
                                image::ExaminePartitionFile(panel_.fallback().c_str(), none)),
              last.Choice());
  }
}

TEST_F(Slots, JsonCarriesTheStableKeys) {
  // The word placed at offset 48 is the one expected back as the "settings" data version. The
  // checksum is computed again after it, and the sequence is written last, as that field may
  // change without spoiling the checksum.
  auto running = MakeImage(1, 41, {{48, 0x10250506}});
  updtest::SetImageCrc(running);
  util::WriteU32Le(running, 40, 41);
  WriteFile(panel_.header(), running);
  WriteFile(panel_.fallback(), Erased());
  const auto j = nlohmann::json::parse(Read().Json());
  EXPECT_EQ(j["boots_next"], "running");
  EXPECT_EQ(j["reason"], "fallback not bootable");
  EXPECT_EQ(j["keys_installed"], false);
  EXPECT_TRUE(j["rollback_floor"].is_null());
  const auto& r = j["running"];
  EXPECT_EQ(r["path"], panel_.header().string());
  EXPECT_EQ(r["version"], "2.5.1");  // MakeImage: 2.5.SEED
  EXPECT_EQ(r["sequence"], 41);
  EXPECT_EQ(r["crc64_valid"], true);
  EXPECT_EQ(r["bootable"], true);
  EXPECT_EQ(r["data_versions"]["settings"], 0x10250506);
  // Compares the count as well, so a data version missing from the JSON is noticed even though
  // only one is checked by value.
  EXPECT_EQ(r["data_versions"].size(), image::FirmwareHeader::kDataVersionCount);
  EXPECT_TRUE(r["signed_by"].is_null());
  EXPECT_TRUE(r["security_version"].is_null());
  const auto& f = j["fallback"];
  // An erased header is all ones, so these must be null and not huge numbers. The keys still have
  // to be there: `f` is const, and looking up an absent key in a const JSON object is an error,
  // not a null.
  for (const char* key : {"version", "sequence", "signed_by", "security_version", "data_versions"})
    EXPECT_TRUE(f[key].is_null()) << key;
  EXPECT_EQ(f["crc64_valid"], false);
  EXPECT_EQ(f["bootable"], false);
  EXPECT_EQ(f["problem"], "no image");
  EXPECT_EQ(j["update_open"], false);
}

TEST_F(Slots, AnOpenUpdateIsShownAndTheLockLeftAsItWas) {
  WriteFile(panel_.header(), Image(1, 41));
  WriteFile(panel_.fallback(), Erased());
  {
    // Lives in its own block so that its end releases the lock before the status is read again.
    platform::PartitionLock update;  // as the updater holds it while an update is open
    ASSERT_EQ(update.TryLock(panel_.fallback().c_str()), platform::PartitionLock::Result::kLocked);
    const SlotsStatus s = Read();
    EXPECT_EQ(nlohmann::json::parse(s.Json())["update_open"], true);
    EXPECT_NE(s.Text().find("\nupdate: open"), std::string::npos) << s.Text();
  }
  // The status let the lock go: an update can take it.
  EXPECT_EQ(nlohmann::json::parse(Read().Json())["update_open"], false);
  // Seeing false in the JSON is not enough, since a Read that kept the lock would block the next
  // update. Taking it here proves that it was let go.
  platform::PartitionLock update;
  EXPECT_EQ(update.TryLock(panel_.fallback().c_str()), platform::PartitionLock::Result::kLocked);
}

// Separates two kinds of trouble: a named partition that cannot be opened still yields a status
// with a choice, while a command line without fallback= leaves nothing to report and makes Read
// fail.
TEST_F(Slots, UnreadablePartitionIsPartOfTheStatusAndMissingWordsAreNot) {
  WriteFile(panel_.header(), Image(1, 41));
  std::filesystem::remove(panel_.fallback());
  const SlotsStatus s = Read();
  EXPECT_EQ(s.Fallback().Problem().value_or(""), "unreadable: No such file or directory");
  EXPECT_STREQ(s.BootsNext(), "running");

  // Only the fallback= word is missing; header= still names a good image, so the error can have no
  // other cause.
  panel_.SetCmdline("console=ttyS0 header=" + panel_.header().string() + " quiet\n");
  SlotsStatus out;
  std::string error;
  EXPECT_FALSE(SlotsStatus::Read(Paths(), image::TieRule::kLastBooted, out, error));
  EXPECT_NE(error.find("names no fallback partition (fallback=)"), std::string::npos) << error;
}

TEST_F(Slots, WithKeysSignerSecurityVersionAndRefusals) {
  if (geteuid() != 0)
    GTEST_SKIP() << "the device takes only root's key and floor files";
  const KeyPair a(1), b(2), stranger(3);
  Install("# release keys\n" + updtest::Hex(a.pub) + "\n" + updtest::Hex(b.pub) + " second\n", "5\n");
  struct Case {
    const char* name;
    std::vector<uint8_t> fallback;
    const char* problem;  // null: bootable
    nlohmann::json signedBy, securityVersion;
    bool pinned;
  };
  // Each fallback has sequence 42 against the running 41, so it boots next exactly when its
  // signature and version are accepted. With the floor at 5, versions 9 and 5 pass and 4 does not.
  // The image below the floor still names its signer, because the signature itself is good; the
  // stranger's and the unsigned one have none to name.
  const Case cases[] = {
      {"signed by the key on line 3", Signed(b, 2, 42, 9), nullptr, 3, 9, false},
      {"signed by line 2, at the floor", Signed(a, 2, 42, 5), nullptr, 2, 5, false},
      {"below the floor", Signed(a, 2, 42, 4), "below the rollback floor", 2, 4, false},
      {"a stranger's key", Signed(stranger, 2, 42, 9), "bad signature", nullptr, nullptr, false},
      {"unsigned", Image(2, 42), "not signed", nullptr, nullptr, false},
  };
  // Version 7 is above the floor of 5, so the running image stays bootable through the loop and is
  // there to win whenever the fallback is refused.
  WriteFile(panel_.header(), Signed(a, 1, 41, 7));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(panel_.fallback(), c.fallback);
    const SlotsStatus s = Read();
    EXPECT_TRUE(s.KeysInstalled());
    EXPECT_EQ(s.Fallback().Problem().value_or("bootable"), c.problem ? c.problem : "bootable");
    const auto j = nlohmann::json::parse(s.Json());
    EXPECT_EQ(j["fallback"]["signed_by"], c.signedBy);
    EXPECT_EQ(j["fallback"]["security_version"], c.securityVersion);
    EXPECT_EQ(j["fallback"]["pinned"], c.pinned);
    EXPECT_EQ(j["rollback_floor"], 5);
    EXPECT_EQ(j["running"]["signed_by"], 2);
    // "running" here means that the refused fallback lost despite its higher sequence.
    EXPECT_STREQ(s.BootsNext(), c.problem ? "running" : "fallback");
  }
  // The pin of a known release vouches for it with security version 0: bootable only while the floor is 0.
  auto pinned = updtest::StandInRelease(0, image::ReleaseIdentityOf(0).id1);
  // Makes the release newer than the running image without breaking its pin, which is still
  // expected to vouch for it.
  util::WriteU32Le(pinned, image::FirmwareHeader::kSequenceOffset, 42);
  WriteFile(panel_.fallback(), pinned);
  auto j = nlohmann::json::parse(Read().Json());
  EXPECT_EQ(j["fallback"]["pinned"], true);
  EXPECT_EQ(j["fallback"]["security_version"], 0);
  // Version 0 is below the floor of 5, so being recognized as a known release is not enough to
  // boot.
  EXPECT_EQ(j["fallback"]["problem"], "below the rollback floor");
  // A floor file the updater refuses refuses every image, and says so.
  std::ofstream(Paths().rollbackFloor, std::ios::trunc) << "five\n";
  // "five" is not a number. The running image, signed with version 7 and accepted until now, is
  // refused as well, so neither partition boots: an unreadable floor does not count as 0.
  j = nlohmann::json::parse(Read().Json());
  EXPECT_EQ(j["running"]["problem"], "rollback floor refused");
  EXPECT_TRUE(j["rollback_floor"].is_null());
  EXPECT_EQ(j["rollback_floor_usable"], false);
  EXPECT_EQ(j["boots_next"], "neither");
}

// header= and fallback= naming one partition, by the same path or by a second name of it: a valid image on
// it is the running one, never a fallback to boot, and the status says what is wrong.
TEST_F(Slots, OnePartitionNamedAsBothIsReported) {
  WriteFile(panel_.header(), Image(1, 41));
  // A second name for the running partition. Comparing the two paths as text would miss it, so the
  // tool has to find out that both lead to the same file.
  const auto link = panel_.dir() / "also-hdr";
  std::filesystem::create_symlink(panel_.header(), link);
  // The first pass uses the identical path, the second the link; both must give the same report.
  for (const auto& fallback : {panel_.header(), link}) {
    SCOPED_TRACE(fallback.string());
    panel_.SetCmdline("console=ttyS0 header=" + panel_.header().string() + " fallback=" + fallback.string() +
                      " quiet\n");
    const SlotsStatus s = Read();
    const auto j = nlohmann::json::parse(s.Json());
    // The image there is valid and would be bootable on its own, so this text shows that the
    // shared partition is reported ahead of any judgement of the image.
    EXPECT_EQ(j["fallback"]["problem"], "the running partition");
    EXPECT_EQ(j["fallback"]["bootable"], false);
    EXPECT_EQ(j["running"]["bootable"], true);
    EXPECT_EQ(j["reason"], "header= and fallback= name the same partition");
    // The text output has to give the same reason as the JSON, for someone reading the status at a
    // terminal.
    EXPECT_NE(s.Text().find("boots next: running (header= and fallback= name the same partition)"),
              std::string::npos)
        << s.Text();
  }
}

}  // namespace
}  // namespace slots
