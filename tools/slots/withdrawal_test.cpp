// Withdraw over partition fixtures: the staged image loses to the running one under either tie rule, only
// its four sequence bytes change, a second run changes nothing, and the refusals leave the partition as it
// was (an update holding the lock, no running image, one partition named twice, a missing partition).

#include "tools/slots/withdrawal.h"

#include <gtest/gtest.h>

#include <vector>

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

class Withdraw : public testing::Test {
 protected:
  Withdrawal::Outcome Run() { return Withdrawal::Run(panel_.header().string(), panel_.fallback().string()); }
  // Which partition the contract boots, under `ties`.
  image::BootChoice Boots(image::TieRule ties) const {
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
  const Case cases[] = {
      {"accepted, one newer", 41, 42, 40},      {"a tie", 41, 41, 40},
      {"far newer", 41, 41u + 0x7FFFFFFFu, 40}, {"2^31 apart (a tie)", 41, 41 + 0x80000000u, 40},
      {"running sequence 0", 0, 1, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(panel_.header(), MakeImage(1, c.running));
    const auto staged = MakeImage(2, c.staged);
    WriteFile(panel_.fallback(), staged);
    const Withdrawal::Outcome o = Run();
    EXPECT_EQ(o.result, Result::kWithdrawn) << o.message;
    EXPECT_EQ(o.sequence, c.after);
    auto part = ReadFile(panel_.fallback());
    EXPECT_EQ(util::ReadU32Le(part, 40), c.after);
    util::WriteU32Le(part, 40, c.staged);
    EXPECT_TRUE(part == staged) << "bytes other than the sequence changed";
    EXPECT_EQ(Boots(image::TieRule::kLastBooted), image::BootChoice::kLastBooted);
    EXPECT_EQ(Boots(image::TieRule::kOther), image::BootChoice::kLastBooted);
    // Idempotent: nothing more is written.
    EXPECT_EQ(Run().result, Result::kAlreadyWithdrawn);
    EXPECT_EQ(util::ReadU32Le(ReadFile(panel_.fallback()), 40), c.after);
  }
}

TEST_F(Withdraw, NothingToDoForAnOlderOrMissingImage) {
  WriteFile(panel_.header(), MakeImage(1, 41));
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
    platform::PartitionLock update;  // as the updater holds it while an update is open
    ASSERT_EQ(update.TryLock(panel_.fallback().c_str()), platform::PartitionLock::Result::kLocked);
    const Withdrawal::Outcome o = Run();
    EXPECT_EQ(o.result, Result::kUpdateOpen);
    EXPECT_NE(o.message.find("an update is open"), std::string::npos) << o.message;
  }
  EXPECT_TRUE(ReadFile(panel_.fallback()) == staged);

  EXPECT_EQ(Withdrawal::Run(panel_.fallback().string(), panel_.fallback().string()).result, Result::kRefused);
  EXPECT_TRUE(ReadFile(panel_.fallback()) == staged);

  WriteFile(panel_.header(), std::vector<uint8_t>(65536, 0xFF));
  const Withdrawal::Outcome none = Run();
  EXPECT_EQ(none.result, Result::kRefused);
  EXPECT_NE(none.message.find("no running image"), std::string::npos) << none.message;
  EXPECT_TRUE(ReadFile(panel_.fallback()) == staged);

  WriteFile(panel_.header(), MakeImage(1, 41));
  const std::string missing = panel_.dir().string() + "/none";
  const Withdrawal::Outcome io = Withdrawal::Run(panel_.header().string(), missing);
  EXPECT_EQ(io.result, Result::kIoError);
  EXPECT_NE(io.message.find(missing + ": No such file or directory"), std::string::npos) << io.message;
  // The lock is free again once the tool is done: the next withdraw goes through.
  EXPECT_EQ(Run().result, Result::kWithdrawn);
}

}  // namespace
}  // namespace slots
