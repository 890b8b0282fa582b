// Withdraw over partition fixtures: the staged image loses to the running one under either tie rule, only
// its four sequence bytes change, a second run changes nothing, and the refusals leave the partition as it
// was (an update holding the lock, no running image, one partition named twice, a missing partition).
// Revert: the old image in the fallback boots next only when it is bootable under the keys and floor.

#include "tools/slots/withdrawal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <vector>

#include "platform/ed25519.h"
#include "platform/partition_lock.h"
#include "tests/support/update_test_support.h"
#include "updater/image/boot_contract.h"
#include "util/byte_codec.h"

namespace slots {
namespace {

using Result = Withdrawal::Result;
using updtest::MakeImage;
using updtest::ReadFile;
using updtest::WriteFile;

// Each test gets its own panel_, whose header() is the running partition and fallback() the other
// one. Run goes through the public entry point, and Boots asks the boot contract itself, so the
// tests check the effect of a sequence as well as its value.
class Withdraw : public testing::Test {
 protected:
  Withdrawal::Outcome Run() { return Withdrawal::Run(panel_.header().string(), panel_.fallback().string()); }
  // Which partition the contract boots, under `ties`.
  image::BootChoice Boots(image::TieRule ties) const {
    // No keys are loaded, so the images made by MakeImage can be judged without a signature.
    const image::ImageTrust none;
    return image::ChooseBoot(image::ExaminePartitionFile(panel_.header().c_str(), none),
                             image::ExaminePartitionFile(panel_.fallback().c_str(), none), ties);
  }
  updtest::Panel panel_;
};

TEST_F(Withdraw, StagedImageLosesUnderEitherTieRuleAndOnlyItsSequenceChanges) {
  struct Case {
    const char* name;
    uint32_t running, staged;
    uint32_t after;
  };
  // The middle cases sit on both sides of the limit: a lead of 0x7FFFFFFF is the largest that
  // counts as newer, and 0x80000000 is a tie. The last one makes the result wrap below zero.
  const Case cases[] = {
      {"accepted, one newer", 41, 42, 40},      {"a tie", 41, 41, 40},
      {"far newer", 41, 41u + 0x7FFFFFFFu, 40}, {"2^31 apart (a tie)", 41, 41 + 0x80000000u, 40},
      {"running sequence 0", 0, 1, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both partitions are rewritten for each case, since the previous one changed the fallback.
    WriteFile(panel_.header(), MakeImage(1, c.running));
    const auto staged = MakeImage(2, c.staged);
    WriteFile(panel_.fallback(), staged);
    const Withdrawal::Outcome o = Run();
    EXPECT_EQ(o.result, Result::kWithdrawn) << o.message;
    EXPECT_EQ(o.sequence, c.after);
    auto part = ReadFile(panel_.fallback());
    // The sequence is at byte 40 of the partition; it is read straight from the file,
    // independently of the outcome's own value.
    EXPECT_EQ(util::ReadU32Le(part, 40), c.after);
    // With the old sequence put back, the partition must equal the staged image byte for byte,
    // which proves that nothing else was written.
    util::WriteU32Le(part, 40, c.staged);
    EXPECT_TRUE(part == staged) << "bytes other than the sequence changed";
    // The running partition must win under both tie rules, so the result cannot be a tie.
    EXPECT_EQ(Boots(image::TieRule::kLastBooted), image::BootChoice::kLastBooted);
    EXPECT_EQ(Boots(image::TieRule::kOther), image::BootChoice::kLastBooted);
    // Idempotent: nothing more is written.
    EXPECT_EQ(Run().result, Result::kAlreadyWithdrawn);
    EXPECT_EQ(util::ReadU32Le(ReadFile(panel_.fallback()), 40), c.after);
  }
}

TEST_F(Withdraw, NothingToDoForAnOlderOrMissingImage) {
  WriteFile(panel_.header(), MakeImage(1, 41));
  // Two ways to have nothing to do: 30 is already older than 41, and a partition full of 0xFF has
  // no firmware magic.
  for (const auto& fallback : {MakeImage(2, 30), std::vector<uint8_t>(image::kPartitionSize, 0xFF)}) {
    WriteFile(panel_.fallback(), fallback);
    EXPECT_EQ(Run().result, Result::kAlreadyWithdrawn);
    EXPECT_TRUE(ReadFile(panel_.fallback()) == fallback);
  }
}

TEST_F(Withdraw, RefusalsLeaveThePartitionAsItWas) {
  WriteFile(panel_.header(), MakeImage(1, 41));
  const auto staged = MakeImage(2, 42);
  WriteFile(panel_.fallback(), staged);
  {
    // The lock is held by the test's own process, so this relies on two PartitionLock objects
    // excluding each other within one process. The inner scope releases it before the next steps.
    platform::PartitionLock update;  // as the updater holds it while an update is open
    ASSERT_EQ(update.TryLock(panel_.fallback().c_str()), platform::PartitionLock::Result::kLocked);
    const Withdrawal::Outcome o = Run();
    EXPECT_EQ(o.result, Result::kUpdateOpen);
    EXPECT_NE(o.message.find("an update is open"), std::string::npos) << o.message;
  }
  EXPECT_TRUE(ReadFile(panel_.fallback()) == staged);

  // The staged image has a valid magic, so it passes as the running image and the refusal comes
  // from the check for one partition under two names.
  EXPECT_EQ(Withdrawal::Run(panel_.fallback().string(), panel_.fallback().string()).result, Result::kRefused);
  EXPECT_TRUE(ReadFile(panel_.fallback()) == staged);

  // 65536 bytes are enough for the read of the first block to succeed, so it is the missing magic
  // that is refused and not a short partition.
  WriteFile(panel_.header(), std::vector<uint8_t>(65536, 0xFF));
  const Withdrawal::Outcome none = Run();
  EXPECT_EQ(none.result, Result::kRefused);
  EXPECT_NE(none.message.find("no running image"), std::string::npos) << none.message;
  EXPECT_TRUE(ReadFile(panel_.fallback()) == staged);

  // A valid running image is put back, so the next failure can come only from the missing
  // fallback.
  WriteFile(panel_.header(), MakeImage(1, 41));
  const std::string missing = panel_.dir().string() + "/none";
  const Withdrawal::Outcome io = Withdrawal::Run(panel_.header().string(), missing);
  EXPECT_EQ(io.result, Result::kIoError);
  EXPECT_NE(io.message.find(missing + ": No such file or directory"), std::string::npos) << io.message;
  // The lock is free again once the tool is done: the next withdraw goes through.
  EXPECT_EQ(Run().result, Result::kWithdrawn);
}

// Shares the panel and Boots with Withdraw, but its Run hides the inherited one and calls
// Withdrawal::Revert.
class Revert : public Withdraw {
 protected:
  // By default no keys are given, so a test without signatures needs no setup; the floor path
  // comes from the panel's configuration.
  Withdrawal::Outcome Run(const image::ImageTrust& trust = {}) {
    return Withdrawal::Revert(panel_.header().string(), panel_.fallback().string(), trust,
                              panel_.Config().rollbackFloorPath);
  }
};

TEST_F(Revert, BootableOldImageBootsNextUnderEitherTieRuleOnce) {
  struct Case {
    uint32_t running, old;
  };
  // The usual state after an update (43 over 42), two ties that must still be written, and a wrap:
  // 0xFFFFFFFF plus 1 becomes 0 and must count as newer.
  for (const Case c :
       {Case{43, 42}, Case{42, 42}, Case{42 + 0x80000000u, 42}, Case{0xFFFFFFFF, 0xFFFFFFF0}}) {
    SCOPED_TRACE(c.running);
    const uint32_t running = c.running;
    const auto old = MakeImage(2, c.old);
    WriteFile(panel_.header(), MakeImage(1, running));
    WriteFile(panel_.fallback(), old);
    const Withdrawal::Outcome o = Run();
    EXPECT_EQ(o.result, Result::kReverted) << o.message;
    // The new value depends on the running sequence alone, not on the old image's own.
    EXPECT_EQ(o.sequence, running + 1u);
    auto part = ReadFile(panel_.fallback());
    EXPECT_EQ(util::ReadU32Le(part, 40), running + 1u);
    util::WriteU32Le(part, 40, c.old);
    EXPECT_TRUE(part == old) << "bytes other than the sequence changed";
    // kOther is the fallback, the second candidate in Boots; it must win under both rules.
    EXPECT_EQ(Boots(image::TieRule::kLastBooted), image::BootChoice::kOther);
    EXPECT_EQ(Boots(image::TieRule::kOther), image::BootChoice::kOther);
    // The second call finds the fallback already newer and must not raise the sequence again.
    EXPECT_EQ(Run().result, Result::kAlreadyReverted);
    EXPECT_EQ(util::ReadU32Le(ReadFile(panel_.fallback()), 40), running + 1u);
  }
}

TEST_F(Revert, RefusalsLeaveThePartitionAsItWas) {
  WriteFile(panel_.header(), MakeImage(1, 43));
  auto broken = MakeImage(2, 42);
  // One flipped bit beyond the first 64 KiB leaves the header as it was, so the image is still
  // recognised but no longer bootable.
  broken[100000] ^= 1;
  // The erased partition is refused here, whereas withdrawing treats it as nothing to do: there is
  // no image to go back to.
  for (const auto& fallback : {broken, std::vector<uint8_t>(image::kPartitionSize, 0xFF)}) {
    WriteFile(panel_.fallback(), fallback);
    const Withdrawal::Outcome o = Run();
    EXPECT_EQ(o.result, Result::kRefused);
    EXPECT_NE(o.message.find("not bootable"), std::string::npos) << o.message;
    EXPECT_TRUE(ReadFile(panel_.fallback()) == fallback);
  }
  // A bootable image this time, so the held lock is the only reason left for the refusal.
  const auto old = MakeImage(2, 42);
  WriteFile(panel_.fallback(), old);
  {
    platform::PartitionLock update;
    ASSERT_EQ(update.TryLock(panel_.fallback().c_str()), platform::PartitionLock::Result::kLocked);
    EXPECT_EQ(Run().result, Result::kUpdateOpen);
  }
  EXPECT_TRUE(ReadFile(panel_.fallback()) == old);
}

TEST_F(Revert, WithKeysOnlyAnOldImageAtOrAboveTheFloor) {
  // The test creates its files as the current user, so it can only run as root.
  if (geteuid() != 0)
    GTEST_SKIP() << "the device takes only root's key and floor files";
  std::array<uint8_t, 32> seed, pub;
  // A fixed seed gives the same key pair on each run.
  seed.fill(1);
  ASSERT_TRUE(platform::Ed25519PublicKey(seed, pub));
  const auto config = panel_.Config();
  std::ofstream(config.imageKeysPath) << updtest::Hex(pub) << "\n";
  // The sequence is written again after signing so that the image carries the wanted value
  // whatever SignImage leaves there; the signature does not cover those bytes.
  auto signedImage = [&](uint32_t fill, uint32_t sequence, uint32_t securityVersion) {
    auto img = MakeImage(fill, sequence);
    updtest::SignImage(img, seed, securityVersion);
    util::WriteU32Le(img, image::FirmwareHeader::kSequenceOffset, sequence);
    return img;
  };
  WriteFile(panel_.header(), signedImage(1, 43, 6));
  // Security version 5 is the value that the floors below are measured against.
  const auto old = signedImage(2, 42, 5);
  struct Case {
    const char* floor;
    Result result;
    const char* says;
  };
  // A floor of 6 is above the image's 5 and refuses it, "five" is not a number and makes the file
  // unusable, and 5 is allowed because the floor itself still passes.
  const Case cases[] = {
      {"6\n", Result::kRefused, "below the rollback floor"},  // commit raised the floor past it
      {"five\n", Result::kIoError, "is refused"},
      {"5\n", Result::kReverted, "reverted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.floor);
    std::ofstream(config.rollbackFloorPath, std::ios::trunc) << c.floor;
    WriteFile(panel_.fallback(), old);
    // The trust is loaded anew for each case, after the floor file was rewritten.
    const Withdrawal::Outcome o =
        Run(image::ImageTrust::Load(config.imageKeysPath, config.rollbackFloorPath));
    EXPECT_EQ(o.result, c.result) << o.message;
    EXPECT_NE(o.message.find(c.says), std::string::npos) << o.message;
    // Only the reverted case changes the partition: 43 plus 1 gives 44, and otherwise the old 42
    // stays.
    EXPECT_EQ(util::ReadU32Le(ReadFile(panel_.fallback()), 40), c.result == Result::kReverted ? 44u : 42u);
  }
}

TEST_F(Withdraw, ShortPartitionIsNamed) {
  // The running partition is read before the fallback is opened, so no fallback image is needed.
  // The length is what fails: the magic is not looked at until the whole first block has been
  // read.
  WriteFile(panel_.header(), std::vector<uint8_t>(100, 0));
  const Withdrawal::Outcome o = Run();
  EXPECT_EQ(o.result, Result::kIoError);
  // The message compares the file's real size with the size of a whole partition, not with the 64
  // KiB that were asked for.
  EXPECT_NE(o.message.find("short partition (100 of 14876672 bytes)"), std::string::npos) << o.message;
}

}  // namespace
}  // namespace slots
