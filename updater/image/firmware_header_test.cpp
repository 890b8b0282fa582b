#include "updater/image/firmware_header.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <syslog.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scoped_temp_dir.h"
#include "util/byte_codec.h"

namespace image {
namespace {

FirmwareHeader WithVersion(uint32_t major, uint32_t minor, uint32_t patch) {
  std::array<uint8_t, FirmwareHeader::kSize> b{};
  util::WriteU32Le(b, FirmwareHeader::kVersionMajorOffset, major);
  util::WriteU32Le(b, FirmwareHeader::kVersionMinorOffset, minor);
  util::WriteU32Le(b, FirmwareHeader::kVersionPatchOffset, patch);
  return FirmwareHeader(b);
}

TEST(FirmwareHeader, FieldsAreLittleEndianAtTheirOffsets) {
  std::array<uint8_t, FirmwareHeader::kSize> b;
  for (size_t i = 0; i < b.size(); ++i)
    b[i] = static_cast<uint8_t>(i);  // every byte tells its offset
  const FirmwareHeader h(b);
  EXPECT_EQ(h.magic(), 0x07060504u);
  EXPECT_EQ(h.versionMajor(), 0x0F0E0D0Cu);
  EXPECT_EQ(h.versionMinor(), 0x13121110u);
  EXPECT_EQ(h.versionPatch(), 0x17161514u);
  EXPECT_EQ(h.sizeField1(), 0x1B1A1918u);
  EXPECT_EQ(h.sizeField2(), 0x1F1E1D1Cu);
  EXPECT_EQ(h.imageCrc64(), 0x2726252423222120u);
  EXPECT_EQ(h.sequence(), 0x2B2A2928u);
  EXPECT_EQ(h.dataVersion(FirmwareHeader::kSettings), 0x33323130u);
  EXPECT_EQ(h.dataVersion(FirmwareHeader::kCallerAliasSettings), 0x67666564u);
  EXPECT_EQ(h.dataVersion(16), 0x73727170u);

  FirmwareHeader changed = h;
  changed.setSequence(0xA1B2C3D4u);
  EXPECT_EQ(changed.sequence(), 0xA1B2C3D4u);
  for (size_t i = 0; i < FirmwareHeader::kSize; ++i) {
    if (i < FirmwareHeader::kSequenceOffset || i >= FirmwareHeader::kSequenceOffset + 4) {
      ASSERT_EQ(changed.bytes()[i], b[i]) << "byte " << i;
    }
  }
}

TEST(FirmwareHeader, SizeRangeIncludesBothEnds) {
  EXPECT_FALSE(FirmwareHeader::SizeInRange(0xFFFF));
  EXPECT_TRUE(FirmwareHeader::SizeInRange(0x10000));
  EXPECT_TRUE(FirmwareHeader::SizeInRange(0x8000000));
  EXPECT_FALSE(FirmwareHeader::SizeInRange(0x8000001));
}

TEST(SoftwareVersionText, Formats) {
  struct Case {
    uint32_t major, minor, patch;
    const char* text;
  } cases[] = {
      {2, 5, 17, "2.05.17"},
      {2, 123, 17, "2.123.17"},
      {0, 0, 0, "0.00.0"},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, "4294967295.4294967295.4294967295"},  // unsigned, never cut
  };
  for (const Case& c : cases)
    EXPECT_STREQ(SoftwareVersionText(WithVersion(c.major, c.minor, c.patch)), c.text);
  const char* first = SoftwareVersionText(WithVersion(1, 2, 3));
  const char* second = SoftwareVersionText(WithVersion(4, 5, 6));
  EXPECT_EQ(first, second);  // one buffer, overwritten by each call
  EXPECT_STREQ(first, "4.05.6");
}

// A command line naming a running partition, both files in a private folder.
class RunningHeader : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Valid());
    dir_ = temp_.Path();
    openlog("t", LOG_PERROR, LOG_USER);
    ForgetCurrentSoftwareVersionForTesting();
  }
  void TearDown() override {
    ForgetCurrentSoftwareVersionForTesting();
    closelog();
    ASSERT_TRUE(temp_.Remove());
  }
  void WriteCmdline(const std::string& text) { std::ofstream(Cmdline(), std::ios::binary) << text; }
  void WritePartition(size_t size, uint32_t major, uint32_t minor, uint32_t patch) {
    std::vector<uint8_t> image(size, 0x5A);
    const FirmwareHeader h = WithVersion(major, minor, patch);
    std::copy(h.bytes().begin(), h.bytes().end(), image.begin());
    std::ofstream(Partition(), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), image.size());
  }
  std::string Cmdline() const { return dir_ + "/cmdline"; }
  std::string Partition() const { return dir_ + "/hdr0"; }

  testsupport::ScopedTempDir temp_{"running-"};
  std::string dir_;
};

TEST_F(RunningHeader, ReadsTheFirstBlockOfThePartitionNamedByHeader) {
  WriteCmdline("console=ttyS0 header=" + Partition() + " fallback=/dev/fb1 quiet\n");
  WritePartition(65536, 2, 5, 17);
  FirmwareHeader h;
  ASSERT_TRUE(ReadRunningHeader(Cmdline().c_str(), h));
  EXPECT_EQ(h.versionMajor(), 2u);
  EXPECT_EQ(h.versionPatch(), 17u);

  EXPECT_STREQ(CurrentSoftwareVersion(Cmdline().c_str()), "2.05.17");
  WritePartition(65536, 3, 0, 0);
  EXPECT_STREQ(CurrentSoftwareVersion(Cmdline().c_str()), "2.05.17");  // kept from the first read
}

TEST_F(RunningHeader, ShortPartitionFailsWithoutALogLine) {
  WriteCmdline("header=" + Partition() + " quiet\n");
  WritePartition(65535, 2, 5, 17);
  FirmwareHeader h = WithVersion(9, 9, 9);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ReadRunningHeader(Cmdline().c_str(), h));
  EXPECT_STREQ(CurrentSoftwareVersion(Cmdline().c_str()), "0.00.0");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(h.versionMajor(), 9u);  // unchanged

  WritePartition(65536, 2, 5, 17);  // a failure is kept for the life of the process too
  EXPECT_STREQ(CurrentSoftwareVersion(Cmdline().c_str()), "0.00.0");
}

TEST_F(RunningHeader, MissingCommandLineWordIsLogged) {
  for (const std::string& cmdline : {std::string("console=ttyS0 quiet\n"), "header=" + Partition() + "\n"}) {
    WriteCmdline(cmdline);
    WritePartition(65536, 2, 5, 17);
    FirmwareHeader h;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ReadRunningHeader(Cmdline().c_str(), h)) << cmdline;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "t: [E] FirmwareHeader. Can't find current header in cmdline!\n");
  }
  FirmwareHeader h;
  WriteCmdline("header=" + dir_ + "/missing quiet\n");  // the named partition does not exist: no line
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ReadRunningHeader(Cmdline().c_str(), h));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace image
