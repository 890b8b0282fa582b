/*
 * Holds the choice between partitions and the check of a single one to the boot contract. The
 * choice is tested on hand-made candidates, each pair under both tie rules, so it needs no image.
 * The check is tested on one generated image, which is changed in one respect at a time to show
 * what makes it fail.
 */
#include "updater/image/boot_contract.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/update_test_support.h"
#include "util/byte_codec.h"

namespace image {
namespace {

BootCandidate Bootable(uint32_t sequence) {
  return {true, sequence};
}
// Keeps its sequence, so that a case can show a newer number does not help a partition that failed
// its check.
BootCandidate Broken(uint32_t sequence) {
  return {false, sequence};
}

TEST(BootContract, NewerBootableSequenceWinsAndATieFollowsTheTieRule) {
  struct Case {
    const char* name;
    BootCandidate last, other;
    BootChoice choice;    // ties to the last booted
    BootChoice otherTie;  // ties to the other partition
  };
  // The two expected columns differ only in the tie rows. WithdrawnSequence(0) wraps to
  // 0xFFFFFFFF, which minus 0 is -1 as a signed number, hence older than 0. Read the other way, 0
  // - 0xFFFFFFFF is 1, so a sequence that wrapped counts as newer.
  const Case cases[] = {
      {"OtherNewer", Bootable(41), Bootable(42), BootChoice::kOther, BootChoice::kOther},
      {"LastNewer", Bootable(42), Bootable(41), BootChoice::kLastBooted, BootChoice::kLastBooted},
      {"Tie", Bootable(41), Bootable(41), BootChoice::kLastBooted, BootChoice::kOther},
      {"Withdrawn", Bootable(41), Bootable(WithdrawnSequence(41)), BootChoice::kLastBooted,
       BootChoice::kLastBooted},
      {"WithdrawnBelowZero", Bootable(0), Bootable(WithdrawnSequence(0)), BootChoice::kLastBooted,
       BootChoice::kLastBooted},
      {"NewerButBroken", Bootable(41), Broken(42), BootChoice::kLastBooted, BootChoice::kLastBooted},
      {"LastBroken", Broken(41), Bootable(7), BootChoice::kOther, BootChoice::kOther},
      {"Neither", Broken(41), Broken(42), BootChoice::kNeither, BootChoice::kNeither},
      {"WrappedIsNewer", Bootable(0xFFFFFFFFu), Bootable(0), BootChoice::kOther, BootChoice::kOther},
      {"HalfwayRoundIsATie", Bootable(0), Bootable(0x80000000u), BootChoice::kLastBooted, BootChoice::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseBoot(c.last, c.other), c.choice);
    EXPECT_EQ(ChooseBoot(c.last, c.other, TieRule::kOther), c.otherTie);
  }
}

TEST(BootContract, APartitionIsBootableByMagicAndWholeCrc) {
  // With no keys installed, no signature or pin is asked for, which leaves the magic and the
  // CRC-64 to decide.
  const ImageTrust noKeys;
  auto img = updtest::MakeImage(3, 42);
  EXPECT_TRUE(ExaminePartition(img, noKeys).bootable);
  EXPECT_EQ(ExaminePartition(img, noKeys).sequence, 42u);
  // The sequence and the word after it are outside the CRC-64: changed by the device, still bootable.
  util::WriteU32Le(img, FirmwareHeader::kSequenceOffset, 43);
  EXPECT_TRUE(ExaminePartition(img, noKeys).bootable);
  auto changed = img;
  // A single bit in the very last byte shows that the sum reaches the end of the partition.
  changed[kPartitionSize - 1] ^= 1;
  EXPECT_FALSE(ExaminePartition(changed, noKeys).bootable);
  auto noMagic = img;
  util::WriteU32Le(noMagic, FirmwareHeader::kMagicOffset, 0);
  // The CRC is set again after the magic was cleared, so a stale sum cannot be the reason for the
  // refusal.
  updtest::SetImageCrc(noMagic);
  EXPECT_FALSE(ExaminePartition(noMagic, noKeys).bootable);
  const std::vector<uint8_t> half(img.begin(), img.begin() + kPartitionSize / 2);
  EXPECT_FALSE(ExaminePartition(half, noKeys).bootable);
}

}  // namespace
}  // namespace image
