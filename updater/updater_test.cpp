#include "updater/updater.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ed25519.h"
#include "tests/support/log_capture.h"
#include "tests/support/loop_device.h"
#include "tests/support/update_test_support.h"
#include "updater/image/boot_contract.h"
#include "updater/image/image_trust.h"

namespace updater {

namespace {

using testsupport::LogCapture;
using updtest::MakeChunk;
using updtest::MakeImage;
using updtest::Panel;
using updtest::ReadFile;
using updtest::WriteFile;

const image::ImageTrust kNoKeys;

// The worker's step for one chunk message, as the chunk handler runs it: the reason of a failure, or
// "Outcome" after an accepted last chunk.
struct Recorder {
  void Run(Updater& u, const std::vector<uint8_t>& m) {
    const chunk::ChunkHeader h = chunk::DecodeHeader(m);
    const image::ImageError e = u.WriteChunk(h, m.data() + chunk::kHeaderSize);
    if (e != image::ImageError::kNone)
      events.push_back(std::string("Error: ") + image::ReasonText(e));
    else if (h.IsLast())
      events.push_back("Outcome");
  }
  std::vector<std::string> events;
};

// Writes every block of `img` through the flash worker, the last one flagged.
std::vector<std::string> WriteAll(Updater& u, const std::vector<uint8_t>& img) {
  Recorder r;
  constexpr uint32_t kBlocks = image::kBlockCount;
  for (uint32_t i = 0; i < kBlocks; ++i) {
    r.Run(u, MakeChunk(img.data() + i * 65536ull, i, updtest::LastIf(i == kBlocks - 1)));
  }
  return r.events;
}

// Counts the lines of `text` that contain `part`.
size_t CountLines(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

TEST(Updater, ConstructorReportsTheSelectedFallback) {
  Panel p;
  LogCapture log;
  Updater u(p.cmdline(), kNoKeys);
  EXPECT_STREQ(u.FallbackPath(), p.fallback().c_str());
  EXPECT_NE(log.Text().find("[I] Updater::Updater. Selected fallback: '" + p.fallback().string() + "'"),
            std::string::npos);
}

TEST(Updater, WritesBlocksInPlaceWithoutTruncating) {
  Panel p;
  Updater u(p.cmdline(), kNoKeys);
  std::vector<uint8_t> b1(65536, 0x11), b0(65536, 0x22);
  LogCapture log;
  ASSERT_TRUE(u.reflashBlock64k(b1.data(), 1));
  ASSERT_TRUE(u.reflashBlock64k(b0.data(), 0));
  EXPECT_NE(log.Text().find("[I] Updater:burn offset:65536, size:65536"), std::string::npos);
  const auto part = ReadFile(p.fallback());
  ASSERT_EQ(part.size(), 2u * 65536);
  EXPECT_EQ(part[0], 0x22);
  EXPECT_EQ(part[65536], 0x11);  // block 1 survived the later write of block 0
  EXPECT_EQ(part.back(), 0x11);
}

TEST(Updater, LastBlockIsInRangeAndTheNextIsRefused) {
  Panel p;
  Updater u(p.cmdline(), kNoKeys);
  std::vector<uint8_t> b(65536, 0x5A);
  LogCapture log;
  EXPECT_TRUE(u.reflashBlock64k(b.data(), 226));
  EXPECT_EQ(ReadFile(p.fallback()).size(), 0xE30000u);
  EXPECT_FALSE(u.reflashBlock64k(b.data(), 227));
  // A block index whose offset would wrap 32 bits is refused too, not written at the wrapped offset.
  EXPECT_FALSE(u.reflashBlock64k(b.data(), 0x10000));
  const std::string text = log.Text();
  EXPECT_NE(text.find("[I] Updater:burn offset:14811136, size:65536"), std::string::npos);
  EXPECT_NE(text.find("[E] Out of range!!! partition size = 14876672, write offset = 14876672"),
            std::string::npos);
  EXPECT_NE(text.find("write offset = 4294967296"), std::string::npos);
  EXPECT_EQ(ReadFile(p.fallback()).size(), 0xE30000u);
}

struct NoFallbackCase {
  const char* name;
  std::string cmdline;
};

class NoFallback : public testing::TestWithParam<NoFallbackCase> {};

TEST_P(NoFallback, IsNotUsableEveryBlockFailsAndVerificationFails) {
  Panel p;
  p.SetCmdline(GetParam().cmdline);
  LogCapture log;
  Updater u(p.cmdline(), kNoKeys);
  EXPECT_FALSE(u.Usable());
  std::vector<uint8_t> b(65536);
  EXPECT_FALSE(u.reflashBlock64k(b.data(), 0));
  EXPECT_FALSE(u.verifyPartition());
  Recorder r;
  r.Run(u, MakeChunk(b.data(), 3, updtest::Position::kNotLast));
  EXPECT_EQ(r.events, std::vector<std::string>{std::string("Error: ") +
                                               image::ReasonText(image::ImageError::kReflash)});
  const std::string text = log.Text();
  EXPECT_NE(text.find("[E] Can't find burn partition in cmdline!"), std::string::npos);
  EXPECT_NE(text.find("[E] Updater::reflashBlock64k. Fallback partition not defined!"), std::string::npos);
  EXPECT_NE(text.find("[E] Updater::verifyPartition. Fallback partition not defined!"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoFallback,
    testing::Values(NoFallbackCase{"Missing", "console=ttyS0 quiet\n"},
                    NoFallbackCase{"LastWordNotFound", "console=ttyS0 fallback=/tmp/fb\n"},
                    NoFallbackCase{"OneCharacter", "fallback=a quiet\n"},
                    NoFallbackCase{"TwoCharacters", "fallback=ab quiet\n"},
                    NoFallbackCase{"LongerThan127",
                                   "header=/h fallback=/" + std::string(127, 'f') + " quiet\n"}),
    [](const testing::TestParamInfo<NoFallbackCase>& i) { return std::string(i.param.name); });

// A partition that cannot be opened: two attempts per block (one retry line, one failure line), and one line
// per update naming the path and the system's reason, not one per attempt or block; the next update (block
// 0 again) says it again.
struct UnopenableCase {
  const char* name;
  std::string (*make)(const Panel&);  // the fallback path, in the panel's folder
  const char* reason;
};

class Unopenable : public testing::TestWithParam<UnopenableCase> {};

TEST_P(Unopenable, RetriesOnceFailsAndSaysWhyOncePerUpdate) {
  const UnopenableCase& c = GetParam();
  Panel p;
  const std::string fallback = c.make(p);
  p.SetCmdline("fallback=" + fallback + " quiet\n");
  Updater u(p.cmdline(), kNoKeys);
  std::vector<uint8_t> b(65536);
  LogCapture log;
  Recorder r;
  r.Run(u, MakeChunk(b.data(), 0, updtest::Position::kNotLast));
  r.Run(u, MakeChunk(b.data(), 1, updtest::Position::kNotLast));
  const std::string reflash = std::string("Error: ") + image::ReasonText(image::ImageError::kReflash);
  EXPECT_EQ(r.events, (std::vector<std::string>{reflash, reflash}));
  const std::string why = "[E] Updater: partition '" + fallback + "': open failed: " + c.reason;
  std::string text = log.Text();
  EXPECT_EQ(CountLines(text, "[E] Error on burn, retry..."), 2u);  // one per block: two attempts each
  EXPECT_EQ(CountLines(text, "[E] Burn failed!!!"), 2u);
  EXPECT_EQ(CountLines(text, why), 1u) << text;
  EXPECT_EQ(CountLines(text, "[E] Updater: partition"), 1u) << text;
  r.Run(u, MakeChunk(b.data(), 0, updtest::Position::kNotLast));
  EXPECT_EQ(CountLines(log.Text(), why), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Unopenable,
    testing::Values(UnopenableCase{"Missing",
                                   [](const Panel& p) { return p.dir().string() + "/no/such/dir/fb"; },
                                   "No such file or directory"},
                    UnopenableCase{"ADirectory",
                                   [](const Panel& p) {
                                     std::filesystem::create_directory(p.dir() / "fbdir");
                                     return (p.dir() / "fbdir").string();
                                   },
                                   "Is a directory"},
                    UnopenableCase{"BelowAFile", [](const Panel& p) { return p.fallback().string() + "/fb"; },
                                   "Not a directory"}),
    [](const testing::TestParamInfo<UnopenableCase>& i) { return std::string(i.param.name); });

// A verification that cannot read the partition says why ("Bad firmware crc!" stays the status).
TEST(Updater, UnreadablePartitionFailsVerificationAndSaysWhy) {
  Panel p;
  std::filesystem::create_directory(p.dir() / "fbdir");
  const std::string fallback = (p.dir() / "fbdir").string();
  p.SetCmdline("header=" + p.header().string() + " fallback=" + fallback + " quiet\n");
  Updater u(p.cmdline(), kNoKeys);
  LogCapture log;
  EXPECT_EQ(u.VerifyImage(), image::ImageError::kBadCrc);
  EXPECT_NE(log.Text().find("[E] Updater: partition '" + fallback + "': read failed: Is a directory"),
            std::string::npos)
      << log.Text();
}

TEST(Updater, FullImageVerifiesAndRaisesSequence) {
  struct Case {
    uint32_t running, expected;
  };
  for (const Case c : {Case{41, 42}, Case{0xFFFFFFFF, 0}}) {
    Panel p;
    p.SetRunningSequence(c.running);
    Updater u(p.cmdline(), kNoKeys);
    const auto img = MakeImage(3, /*sequence=*/1234);
    LogCapture log;
    EXPECT_EQ(WriteAll(u, img), std::vector<std::string>{"Outcome"});
    const auto part = ReadFile(p.fallback());
    ASSERT_EQ(part.size(), img.size());
    EXPECT_EQ(util::ReadU32Le(part, 40), c.expected);
    // Everything else is the image, byte for byte; the raised sequence still verifies.
    auto expected = img;
    util::WriteU32Le(expected, 40, c.expected);
    EXPECT_TRUE(part == expected);
    EXPECT_TRUE(u.verifyPartition());
    const std::string text = log.Text();
    EXPECT_NE(text.find("[I] Update is ok!"), std::string::npos);
    EXPECT_NE(text.find("[I] Updater:current SW version: "), std::string::npos);
    EXPECT_NE(text.find(" --> new SW version: 2.05.3"), std::string::npos);
  }
}

TEST(Updater, VerificationCatchesChangedAndMissingBytes) {
  Panel p;
  Updater u(p.cmdline(), kNoKeys);
  const auto img = MakeImage(5);
  WriteFile(p.fallback(), img);
  ASSERT_TRUE(u.verifyPartition());

  struct Case {
    size_t offset;
    bool verifies;
  };
  // Bytes 32-47 (the CRC, the sequence and the word after it) are outside the sum; every other byte counts,
  // in the first block and in the reads after it.
  for (const Case c : {Case{0, false}, Case{31, false}, Case{40, true}, Case{44, true}, Case{47, true},
                       Case{48, false}, Case{65535, false}, Case{65536, false}, Case{0xE30000 - 1, false}}) {
    auto changed = img;
    changed[c.offset] ^= 0x01;
    WriteFile(p.fallback(), changed);
    EXPECT_EQ(u.verifyPartition(), c.verifies) << c.offset;
  }

  // A partition that ends within a read is summed to its last byte.
  auto odd = img;
  odd.resize(2 * 65536 + 4097);
  updtest::SetImageCrc(odd);
  WriteFile(p.fallback(), odd);
  EXPECT_TRUE(u.verifyPartition());
  odd.back() ^= 0x01;
  WriteFile(p.fallback(), odd);
  EXPECT_FALSE(u.verifyPartition());

  auto shorter = img;
  shorter.resize(4095);
  WriteFile(p.fallback(), shorter);
  EXPECT_FALSE(u.verifyPartition());
  shorter.resize(0);
  WriteFile(p.fallback(), shorter);
  EXPECT_FALSE(u.verifyPartition());
}

TEST(Updater, MissingBlockFailsVerification) {
  Panel p;
  Updater u(p.cmdline(), kNoKeys);
  const auto img = MakeImage(6);
  Recorder r;
  for (uint32_t i = 0; i < 227; ++i) {
    if (i == 100)
      continue;
    r.Run(u, MakeChunk(img.data() + i * 65536ull, i, updtest::LastIf(i == 226)));
  }
  EXPECT_EQ(r.events,
            std::vector<std::string>{std::string("Error: ") + image::ReasonText(image::ImageError::kBadCrc)});
}

// Until an update has been verified, the fallback partition carries a sequence one below the running image's
// (41): a boot loader would prefer a half-written or unverified image with a higher one, and one that breaks
// ties towards the other partition would boot it at an equal one. The sender's own sequence (0xFFFFFFFF
// here) is not what block 0 is written with.
TEST(Updater, SequenceStaysBelowTheRunningOneUntilVerified) {
  struct Case {
    const char* name;
    uint32_t blocksSent;    // the last of them flagged last when it is block 226
    uint32_t corruptBlock;  // a block sent with one byte changed, or 227 for none
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"HalfSent", 100, 227, {}},
      {"OnlyBlockZero", 1, 227, {}},
      {"FailedVerification",
       227,
       100,
       {std::string("Error: ") + image::ReasonText(image::ImageError::kBadCrc)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Panel p;
    Updater u(p.cmdline(), kNoKeys);
    auto img = MakeImage(12, /*sequence=*/0xFFFFFFFF);
    if (c.corruptBlock < 227)
      img[c.corruptBlock * 65536ull + 7] ^= 0x40;
    Recorder r;
    for (uint32_t i = 0; i < c.blocksSent; ++i)
      r.Run(u, MakeChunk(img.data() + i * 65536ull, i, updtest::LastIf(i == 226)));
    EXPECT_EQ(r.events, c.events);
    const auto part = ReadFile(p.fallback());
    ASSERT_GE(part.size(), 65536u);
    EXPECT_EQ(util::ReadU32Le(part, 40), 40u);
    // Only the sequence differs from what was sent.
    auto sent = img;
    util::WriteU32Le(sent, 40, 40);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), sent.begin()));
  }
}

// A running image that cannot be read gives block 0 the lowest sequence, and the update then fails at the end.
TEST(Updater, UnreadableRunningImageWritesBlockZeroWithSequenceZero) {
  Panel p;
  Updater u(p.cmdline(), kNoKeys);
  WriteFile(p.header(), std::vector<uint8_t>(100));
  const auto img = MakeImage(13, /*sequence=*/0xFFFFFFFF);
  Recorder r;
  r.Run(u, MakeChunk(img.data(), 0, updtest::Position::kNotLast));
  EXPECT_TRUE(r.events.empty());
  EXPECT_EQ(util::ReadU32Le(ReadFile(p.fallback()), 40), 0u);
}

struct FinalizeCase {
  const char* name;
  std::string cmdline;  // HDR and FB stand for the panel's partitions
  bool runningShort;
  bool fallbackShort;
  const char* line;  // expected log line, or null
};

class FinalizeFails : public testing::TestWithParam<FinalizeCase> {};

// Each case leaves the new image's sequence where it was, so the update is not finished.
TEST_P(FinalizeFails, ReportsCouldNotFinalize) {
  const FinalizeCase& c = GetParam();
  Panel p;
  auto img = MakeImage(8);
  // One pass over the template, so a partition path that happens to contain "FB" is never rewritten.
  std::string cmd;
  for (size_t i = 0; i < c.cmdline.size();) {
    if (c.cmdline.compare(i, 3, "HDR") == 0) {
      cmd += p.header().string();
      i += 3;
    } else if (c.cmdline.compare(i, 2, "FB") == 0) {
      cmd += p.fallback().string();
      i += 2;
    } else {
      cmd += c.cmdline[i++];
    }
  }
  p.SetCmdline(cmd);
  if (c.runningShort)
    WriteFile(p.header(), std::vector<uint8_t>(65535));
  if (c.fallbackShort)
    img.resize(65535);
  WriteFile(p.fallback(), img);
  LogCapture log;
  Updater u(p.cmdline(), kNoKeys);
  EXPECT_FALSE(u.finalizeUpdate());
  if (c.line) {
    EXPECT_NE(log.Text().find(c.line), std::string::npos) << log.Text();
  }
  if (!c.fallbackShort) {
    EXPECT_EQ(util::ReadU32Le(ReadFile(p.fallback()), 40), 7u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FinalizeFails,
    testing::Values(FinalizeCase{"HeaderNotNamed", "fallback=FB quiet\n", false, false,
                                 "[E] Can't find current header in cmdline!"},
                    FinalizeCase{"HeaderUnreadable", "header=/nonexistent/hdr fallback=FB quiet\n", false,
                                 false, nullptr},
                    FinalizeCase{"HeaderShort", "header=HDR fallback=FB quiet\n", true, false, nullptr},
                    FinalizeCase{"FallbackBlockShort", "header=HDR fallback=FB quiet\n", false, true,
                                 nullptr}),
    [](const testing::TestParamInfo<FinalizeCase>& i) { return std::string(i.param.name); });

// The partition paths are read once: a command line changed during an update changes nothing, and a
// running image that becomes unreadable fails the finalisation.
TEST(Updater, PathsAreReadOnceAndAFinalizeFailureIsReported) {
  Panel p;
  Updater u(p.cmdline(), kNoKeys);
  p.SetCmdline("console=ttyS0 quiet\n");
  EXPECT_STREQ(u.FallbackPath(), p.fallback().c_str());
  EXPECT_STREQ(u.HeaderPath(), p.header().c_str());
  const auto img = MakeImage(9);
  Recorder r;
  r.Run(u, MakeChunk(img.data(), 0, updtest::Position::kNotLast));
  WriteFile(p.header(), std::vector<uint8_t>(100));
  r.Run(u, MakeChunk(img.data() + 65536, 1, updtest::Position::kLast));
  EXPECT_EQ(r.events, std::vector<std::string>{std::string("Error: ") +
                                               image::ReasonText(image::ImageError::kFinalize)});
}

// On a real block device (a loop device): the verification reads the whole partition from the device, not the
// pages this process wrote and still has cached, so a byte that changed on the medium after its block was
// written (here through the loop's backing file, behind the loop device's cache) fails the update.
TEST(UpdaterOnBlockDevice, VerificationReadsTheDeviceNotTheCache) {
  if (geteuid() != 0)
    GTEST_SKIP() << "loop devices need root";
  struct Case {
    const char* name;
    bool changeOnTheMedium;
    std::string event;
  };
  const Case cases[] = {
      {"Intact", false, "Outcome"},
      {"ChangedBehindTheCache", true, std::string("Error: ") + image::ReasonText(image::ImageError::kBadCrc)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Panel p;
    const std::string backing = (p.dir() / "loop.backing").string();
    WriteFile(backing, std::vector<uint8_t>(image::kPartitionSize, 0xFF));
    testsupport::LoopDevice loop(backing);
    if (!loop.Ok())
      GTEST_SKIP() << "no loop device: " << loop.Error();
    p.SetCmdline("console=ttyS0 header=" + p.header().string() + " fallback=" + loop.Path() + " quiet\n");
    Updater u(p.cmdline(), kNoKeys);
    const auto img = MakeImage(21);
    Recorder r;
    for (uint32_t i = 0; i < image::kLastBlockIndex; ++i)
      r.Run(u, MakeChunk(img.data() + i * 65536ull, i, updtest::Position::kNotLast));
    ASSERT_TRUE(r.events.empty());
    if (c.changeOnTheMedium) {
      const int fd = open(backing.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      const uint8_t changed = static_cast<uint8_t>(img[100 * 65536ull + 7] ^ 0x40);
      ASSERT_EQ(pwrite(fd, &changed, 1, 100 * 65536 + 7), 1);
      ASSERT_EQ(fdatasync(fd), 0);
      close(fd);
    }
    const uint64_t before = loop.SectorsRead();
    r.Run(u, MakeChunk(img.data() + image::kLastBlockIndex * 65536ull, image::kLastBlockIndex,
                       updtest::Position::kLast));
    EXPECT_EQ(r.events, std::vector<std::string>{c.event});
    // Every sector of the partition came from the device during the verification.
    EXPECT_GE(loop.SectorsRead() - before, image::kPartitionSize / 512u);
  }
}

// A fallback that an update must not write: block 0 is refused with the reflash reason and one line naming
// the path and the cause, and nothing is written (the target's bytes stay as they were).
struct GuardCase {
  const char* name;
  // Makes the fallback in the panel's folder and returns its path (the running partition is DIR/hdr).
  std::string (*make)(const updtest::Panel&);
  const char* cause;  // the end of the "[E]" line after the path
};

class FallbackGuard : public testing::TestWithParam<GuardCase> {};

TEST_P(FallbackGuard, RefusesBlockZeroAndWritesNothing) {
  const GuardCase& c = GetParam();
  Panel p;
  const std::string fallback = c.make(p);
  p.SetCmdline("console=ttyS0 header=" + p.header().string() + " fallback=" + fallback + " quiet\n");
  // A FIFO or socket is never read here: the fallback's bytes are compared only where it is a file.
  const bool file = std::filesystem::is_regular_file(fallback);
  const auto before = file ? ReadFile(fallback) : std::vector<uint8_t>{}, running = ReadFile(p.header());
  LogCapture log;
  Updater u(p.cmdline(), kNoKeys);
  const auto img = MakeImage(31);
  Recorder r;
  // The sender has the reply to block 0 before its write: the blocks after it are refused with it.
  r.Run(u, MakeChunk(img.data(), 0, updtest::Position::kNotLast));
  r.Run(u, MakeChunk(img.data() + 65536, 1, updtest::Position::kNotLast));
  const std::string reflash = std::string("Error: ") + image::ReasonText(image::ImageError::kReflash);
  EXPECT_EQ(r.events, (std::vector<std::string>{reflash, reflash}));
  const std::string text = log.Text();
  const std::string line = "[E] Updater: fallback partition '" + fallback + "' refused: " + c.cause;
  EXPECT_EQ(CountLines(text, "[E] Updater: fallback partition"), 1u) << text;
  EXPECT_NE(text.find(line), std::string::npos) << text;
  EXPECT_EQ(text.find("Updater:burn offset"), std::string::npos);
  if (file) {
    EXPECT_TRUE(ReadFile(fallback) == before);
  }
  EXPECT_TRUE(ReadFile(p.header()) == running);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FallbackGuard,
    testing::Values(GuardCase{"TheRunningPartition", [](const Panel& p) { return p.header().string(); },
                              "it is the running partition"},
                    GuardCase{"ALinkToTheRunningPartition",
                              [](const Panel& p) {
                                const auto link = p.dir() / "fb-link";
                                std::filesystem::create_symlink(p.header(), link);
                                return link.string();
                              },
                              "it is the running partition"},
                    GuardCase{"AHardLinkToTheRunningPartition",
                              [](const Panel& p) {
                                const auto link = p.dir() / "fb-hard";
                                std::filesystem::create_hard_link(p.header(), link);
                                return link.string();
                              },
                              "it is the running partition"},
                    GuardCase{"AFileLargerThanAPartition",
                              [](const Panel& p) {
                                WriteFile(p.fallback(),
                                          std::vector<uint8_t>(image::kPartitionSize + 1, 0x5A));
                                return p.fallback().string();
                              },
                              "14876673 bytes, a firmware partition has 14876672"},
                    GuardCase{"AFifo",
                              [](const Panel& p) {
                                const auto fifo = p.dir() / "fb-fifo";
                                EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
                                return fifo.string();
                              },
                              "not a partition (a FIFO)"},
                    GuardCase{"ASocket",
                              [](const Panel& p) {
                                const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                                sockaddr_un addr{};
                                addr.sun_family = AF_UNIX;
                                const auto node = p.dir() / "fb-sock";
                                std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", node.c_str());
                                EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
                                close(fd);  // the socket's node stays
                                return node.string();
                              },
                              "not a partition (a socket)"}),
    [](const testing::TestParamInfo<GuardCase>& i) { return std::string(i.param.name); });

// A partition kept as a file, of a partition's size or shorter (it fills as the update writes it), takes the
// update.
TEST(FallbackGuard, TakesAFileOfAPartitionsSizeOrShorter) {
  for (const size_t size : {size_t{0}, size_t{65536}, size_t{image::kPartitionSize}}) {
    SCOPED_TRACE(size);
    Panel p;
    WriteFile(p.fallback(), std::vector<uint8_t>(size, 0xFF));
    Updater u(p.cmdline(), kNoKeys);
    const auto img = MakeImage(32);
    EXPECT_EQ(WriteAll(u, img), std::vector<std::string>{"Outcome"});
  }
}

// On block devices (loop devices): one held by another (an exclusive opener, as a mount holds it), one of
// another size, and another node of the running partition's device are refused before block 0.
TEST(FallbackGuardOnBlockDevice, RefusesAHeldDeviceAnotherSizeAndTheRunningDevice) {
  if (geteuid() != 0)
    GTEST_SKIP() << "loop devices need root";
  struct Case {
    const char* name;
    uint64_t size;
    bool held;
    bool runningDevice;
    const char* cause;
  };
  const Case cases[] = {
      {"Held", image::kPartitionSize, true, false, "mounted or held by another (Device or resource busy)"},
      {"Larger", 2ull * image::kPartitionSize, false, false,
       "29753344 bytes, a firmware partition has 14876672"},
      {"Smaller", image::kPartitionSize - 65536, false, false,
       "14811136 bytes, a firmware partition has 14876672"},
      {"TheRunningDevice", image::kPartitionSize, false, true, "it is the running partition"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Panel p;
    const std::string backing = (p.dir() / "loop.backing").string();
    WriteFile(backing, std::vector<uint8_t>(c.size, 0xA5));
    testsupport::LoopDevice loop(backing);
    if (!loop.Ok())
      GTEST_SKIP() << "no loop device: " << loop.Error();
    std::string header = p.header().string(), fallback = loop.Path();
    if (c.runningDevice) {
      // The running image on the loop device, and the fallback another node of the same device.
      header = loop.Path();
      fallback = (p.dir() / "fb-node").string();
      struct stat st;
      ASSERT_EQ(stat(loop.Path().c_str(), &st), 0);
      ASSERT_EQ(mknod(fallback.c_str(), S_IFBLK | 0600, st.st_rdev), 0) << std::strerror(errno);
    }
    const int holder = c.held ? open(loop.Path().c_str(), O_RDONLY | O_EXCL | O_CLOEXEC) : -1;
    ASSERT_EQ(c.held, holder >= 0);
    p.SetCmdline("console=ttyS0 header=" + header + " fallback=" + fallback + " quiet\n");
    LogCapture log;
    Updater u(p.cmdline(), kNoKeys);
    const auto img = MakeImage(33);
    Recorder r;
    r.Run(u, MakeChunk(img.data(), 0, updtest::Position::kNotLast));
    if (holder >= 0)
      close(holder);
    EXPECT_EQ(r.events, std::vector<std::string>{std::string("Error: ") +
                                                 image::ReasonText(image::ImageError::kReflash)});
    const std::string text = log.Text();
    EXPECT_NE(text.find("[E] Updater: fallback partition '" + fallback + "' refused: " + c.cause),
              std::string::npos)
        << text;
    EXPECT_TRUE(ReadFile(backing) == std::vector<uint8_t>(c.size, 0xA5));
  }
}

struct KeyPair {
  std::array<uint8_t, 32> seed, pub;
  explicit KeyPair(uint8_t fill) {
    seed.fill(fill);
    EXPECT_TRUE(platform::Ed25519PublicKey(seed, pub));
  }
};

// With keys installed: a refused image is reported with its reason and stays below the running sequence, so
// the boot contract keeps booting the running image, also under a loader that checks only the CRC-64 and
// breaks ties towards the other partition; an accepted one is raised and boots next.
TEST(Updater, ReportsTheImageVerdictAndOnlyAnAcceptedImageBootsNext) {
  if (geteuid() != 0)
    GTEST_SKIP() << "the device takes only root's key and floor files";
  const KeyPair known(1), unknown(2);
  updtest::Panel files;
  const std::string keys = (files.dir() / "keys").string(), floor = (files.dir() / "floor").string();
  WriteFile(keys, [&] {
    const std::string text = updtest::Hex(known.pub) + "\n";
    return std::vector<uint8_t>(text.begin(), text.end());
  }());
  WriteFile(floor, {'3', '\n'});
  const image::ImageTrust t = image::ImageTrust::Load(keys, floor);
  const std::string refused = "Error: " + std::string(image::ReasonText(image::ImageError::kBadSignature));
  struct Case {
    const char* name;
    const KeyPair* key;
    uint32_t securityVersion;
    std::string event;
    uint32_t sequence;
  };
  const Case cases[] = {
      {"Signed", &known, 3, "Outcome", 42},
      {"Unsigned", nullptr, 0, refused, 40},
      {"UnknownKey", &unknown, 3, refused, 40},
      {"BelowFloor", &known, 2, "Error: " + std::string(image::ReasonText(image::ImageError::kNotAllowed)),
       40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    updtest::Panel p;
    auto running = MakeImage(99, 41);
    if (c.key)
      updtest::SignImage(running, known.seed, 3);
    util::WriteU32Le(running, 40, 41);
    WriteFile(p.header(), running);
    testsupport::LogCapture log;  // 228 block lines
    Updater u(p.cmdline(), t);
    auto img = MakeImage(7);
    if (c.key)
      updtest::SignImage(img, c.key->seed, c.securityVersion);
    Recorder r;
    for (uint32_t i = 0; i < 227; ++i)
      r.Run(u, MakeChunk(img.data() + i * 65536ull, i, updtest::LastIf(i == 226)));
    EXPECT_EQ(r.events, std::vector<std::string>{c.event});
    EXPECT_EQ(util::ReadU32Le(ReadFile(p.fallback()), 40), c.sequence);
    // The boot contract, with the running image signed where the update was: which one boots next.
    const image::ImageTrust& bootTrust = c.key ? t : kNoKeys;
    const image::BootChoice next =
        image::ChooseBoot(image::ExaminePartitionFile(p.header().c_str(), bootTrust),
                          image::ExaminePartitionFile(p.fallback().c_str(), t));
    EXPECT_EQ(next, c.event == "Outcome" ? image::BootChoice::kOther : image::BootChoice::kLastBooted);
    for (const image::TieRule ties : {image::TieRule::kLastBooted, image::TieRule::kOther}) {
      const image::BootChoice crcOnly =
          image::ChooseBoot(image::ExaminePartitionFile(p.header().c_str(), kNoKeys),
                            image::ExaminePartitionFile(p.fallback().c_str(), kNoKeys), ties);
      EXPECT_EQ(crcOnly, c.event == "Outcome" ? image::BootChoice::kOther : image::BootChoice::kLastBooted);
    }
  }
}

// A key file of `key` alone, in `files`' folder, and no floor.
image::ImageTrust TrustOnly(const KeyPair& key, const updtest::Panel& files) {
  const std::string keys = (files.dir() / "keys").string();
  const std::string text = updtest::Hex(key.pub) + "\n";
  WriteFile(keys, std::vector<uint8_t>(text.begin(), text.end()));
  return image::ImageTrust::Load(keys, "");
}

// Sends the blocks of `img` in `order`, the last of them flagged last.
std::vector<std::string> SendInOrder(Updater& u, const std::vector<uint8_t>& img,
                                     const std::vector<uint32_t>& order) {
  Recorder r;
  for (size_t i = 0; i < order.size(); ++i)
    r.Run(u, MakeChunk(img.data() + order[i] * 65536ull, order[i], updtest::LastIf(i + 1 == order.size())));
  return r.events;
}

// Blocks first..last, in order.
std::vector<uint32_t> Blocks(uint32_t first, uint32_t last) {
  std::vector<uint32_t> order;
  for (uint32_t i = first; i <= last; ++i)
    order.push_back(i);
  return order;
}

std::vector<uint32_t> Joined(std::initializer_list<std::vector<uint32_t>> parts) {
  std::vector<uint32_t> order;
  for (const auto& part : parts)
    order.insert(order.end(), part.begin(), part.end());
  return order;
}

// With a key installed, the digests of an update whose blocks all came in order from a block 0 are taken as
// the blocks are written; blocks resent or out of order leave them to the read-back of the partition. Either
// way the verdict is the one the image deserves.
TEST(Updater, SignedImageIsDigestedAsWrittenOnlyWhenItsBlocksCameInOrder) {
  if (geteuid() != 0)
    GTEST_SKIP() << "the device takes only root's key files";
  const KeyPair known(1);
  updtest::Panel files;
  const image::ImageTrust t = TrustOnly(known, files);
  auto signedImg = MakeImage(7);
  updtest::SignImage(signedImg, known.seed, 3);
  auto forged = signedImg;
  forged[image::kSignatureField.begin + 5] ^= 0x01;
  updtest::SetImageCrc(forged);
  const std::string badSignature =
      "Error: " + std::string(image::ReasonText(image::ImageError::kBadSignature));
  using D = Updater::Digested;
  const std::vector<uint32_t> inOrder = Blocks(0, 226);
  const std::vector<uint32_t> resent = Joined({Blocks(0, 7), Blocks(7, 226)});
  const std::vector<uint32_t> swapped = Joined({Blocks(0, 9), {11, 10}, Blocks(12, 226)});
  const std::vector<uint32_t> restarted = Joined({Blocks(0, 40), Blocks(0, 226)});
  const std::vector<uint32_t> restartedAfterSwap = Joined({{0, 2, 1}, Blocks(0, 226)});
  struct Case {
    const char* name;
    const std::vector<uint8_t>* img;
    const std::vector<uint32_t>* order;
    const image::ImageTrust* trust;
    std::string event;
    D digested;
  };
  const Case cases[] = {
      {"InOrder", &signedImg, &inOrder, &t, "Outcome", D::kAsWritten},
      {"BlockResent", &signedImg, &resent, &t, "Outcome", D::kAsRead},
      {"OutOfOrder", &signedImg, &swapped, &t, "Outcome", D::kAsRead},
      {"RestartedByBlockZero", &signedImg, &restarted, &t, "Outcome", D::kAsWritten},
      {"RestartedAfterOutOfOrder", &signedImg, &restartedAfterSwap, &t, "Outcome", D::kAsWritten},
      {"ForgedInOrder", &forged, &inOrder, &t, badSignature, D::kAsWritten},
      {"ForgedResent", &forged, &resent, &t, badSignature, D::kAsRead},
      {"NoKeys", &forged, &inOrder, &kNoKeys, "Outcome", D::kNot},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    updtest::Panel p;
    testsupport::LogCapture log;  // a line per block
    Updater u(p.cmdline(), *c.trust);
    EXPECT_EQ(SendInOrder(u, *c.img, *c.order), std::vector<std::string>{c.event});
    EXPECT_EQ(u.LastDigested(), c.digested);
    EXPECT_EQ(util::ReadU32Le(ReadFile(p.fallback()), 40), c.event == "Outcome" ? 42u : 40u);
  }
}

// On a loop device, with a key installed and the blocks in order: a byte changed on the medium after its
// block was written (behind the loop device's cache) is refused, also one that only the digests cover
// (header bytes 44-47, left out of the CRC-64): the digests taken as written count only for the bytes the
// partition holds. (The trailer comes in the last chunk, whose verification follows its write at once: its
// bytes are in the CRC-64, see ImageCheck.FinishWithTakesTheReceivedDigestsOnlyForTheSameBytes.)
TEST(UpdaterOnBlockDevice, SignedImageChangedOnTheMediumAfterItsWriteIsRefused) {
  if (geteuid() != 0)
    GTEST_SKIP() << "loop devices and key files need root";
  const KeyPair known(1);
  updtest::Panel files;
  const image::ImageTrust t = TrustOnly(known, files);
  auto img = MakeImage(21);
  updtest::SignImage(img, known.seed, 3);
  const std::string badCrc = "Error: " + std::string(image::ReasonText(image::ImageError::kBadCrc));
  using D = Updater::Digested;
  struct Case {
    const char* name;
    std::optional<uint64_t> changed;  // the partition offset changed on the medium
    std::string event;
    D digested;
  };
  const Case cases[] = {
      {"Intact", std::nullopt, "Outcome", D::kAsWritten},
      {"ByteOfABlock", 100 * 65536ull + 7, badCrc, D::kAsWritten},
      {"HeaderWord44", 45, "Error: " + std::string(image::ReasonText(image::ImageError::kBadSignature)),
       D::kAsRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Panel p;
    const std::string backing = (p.dir() / "loop.backing").string();
    WriteFile(backing, std::vector<uint8_t>(image::kPartitionSize, 0xFF));
    testsupport::LoopDevice loop(backing);
    if (!loop.Ok())
      GTEST_SKIP() << "no loop device: " << loop.Error();
    p.SetCmdline("console=ttyS0 header=" + p.header().string() + " fallback=" + loop.Path() + " quiet\n");
    testsupport::LogCapture log;
    Updater u(p.cmdline(), t);
    Recorder r;
    for (uint32_t i = 0; i < image::kLastBlockIndex; ++i)
      r.Run(u, MakeChunk(img.data() + i * 65536ull, i, updtest::Position::kNotLast));
    ASSERT_TRUE(r.events.empty());
    if (c.changed) {
      const int fd = open(backing.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      const auto at = static_cast<size_t>(*c.changed);
      const uint8_t changed = static_cast<uint8_t>(img[at] ^ 0x40);
      ASSERT_EQ(pwrite(fd, &changed, 1, static_cast<off_t>(at)), 1);
      ASSERT_EQ(fdatasync(fd), 0);
      close(fd);
    }
    r.Run(u, MakeChunk(img.data() + image::kLastBlockIndex * 65536ull, image::kLastBlockIndex,
                       updtest::Position::kLast));
    EXPECT_EQ(r.events, std::vector<std::string>{c.event});
    EXPECT_EQ(u.LastDigested(), c.digested);
    EXPECT_EQ(log.Text().find("' does not hold the bytes written: digesting it as read") != std::string::npos,
              c.digested == D::kAsRead)
        << log.Text();
  }
}

}  // namespace

}  // namespace updater
