// The chunk handler over the real bus client, with the MQTT library replaced by a recorder (the broker adds
// nothing to these cases), and a simulated panel whose partitions are plain files.

#include "updater/updater_handler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bus/bus_client.h"
#include "bus/topic_catalogue.h"
#include "platform/partition_lock.h"
#include "tests/support/log_capture.h"
#include "tests/support/update_test_support.h"
#include "updater/testing/fake_mqtt.h"
#include "util/named_thread.h"

namespace updater {

namespace {

using fakemqtt::Published;
using testsupport::LogCapture;
using updtest::MakeChunk;
using updtest::MakeImage;
using updtest::Panel;
using updtest::ReadFile;

const std::string kStatus = "updater/camera/status";
const std::string kReply = "updater/camera/chunk/response";
const std::string kVersions = "migration/downgrade/versions";

std::string Err(const char* reason) {
  return std::string("Error: ") + reason;
}

// The texts published on one topic, in order.
std::vector<std::string> On(const std::vector<Published>& all, const std::string& topic) {
  std::vector<std::string> out;
  for (const auto& p : all) {
    if (p.topic == topic)
      out.push_back(p.Text());
  }
  return out;
}

class Handler : public testing::Test {
 protected:
  void SetUp() override {
    bus_ = std::make_unique<bus::BusClient>();
    // Every path inside the panel's folder (no image key file): the host's own never decide these tests.
    handler_ = std::make_unique<UpdaterHandler>(bus_.get(), nullptr, panel_.Config());
    fakemqtt::Take();
  }
  void TearDown() override {
    handler_.reset();
    bus_.reset();
    fakemqtt::Take();
  }

  bool Send(const std::vector<uint8_t>& m) {
    return handler_->OnMessage(bus::topic::kUpdaterCameraChunkPut, m.data(), static_cast<int32_t>(m.size()));
  }
  // Sends the blocks of `img` in order (skipping `skip`), the last flagged, and returns everything published
  // up to the final status.
  std::vector<Published> Update(const std::vector<uint8_t>& img, int skip = -1) {
    const uint32_t blocks = static_cast<uint32_t>(img.size() / 65536);
    for (uint32_t i = 0; i < blocks; ++i) {
      if (static_cast<int>(i) == skip)
        continue;
      EXPECT_TRUE(Send(MakeChunk(img.data() + i * 65536ull, i, updtest::LastIf(i == blocks - 1)))) << i;
    }
    return fakemqtt::TakeAfter(kStatus.c_str());
  }

  Panel panel_;
  std::unique_ptr<bus::BusClient> bus_;
  std::unique_ptr<UpdaterHandler> handler_;
};

// A small image: two blocks are enough for the partition file, which holds exactly what is written.
std::vector<uint8_t> SmallImage(uint32_t seed, const std::vector<std::pair<size_t, uint32_t>>& versions = {},
                                uint64_t crcOverride = 0) {
  auto img = MakeImage(seed, 7, versions);
  img.resize(2 * 65536);
  updtest::SetImageCrc(img);
  if (crcOverride != 0) {
    updtest::ForgeImageCrc(img, crcOverride);
  }
  return img;
}

struct Refusal {
  const char* name;
  std::vector<uint8_t> message;
  const char* reason;
};

std::vector<uint8_t> Block0(void (*edit)(std::vector<uint8_t>&)) {
  auto img = SmallImage(1);
  auto m = MakeChunk(img.data(), 0, updtest::Position::kNotLast);
  edit(m);
  return m;
}

class Refused : public Handler, public testing::WithParamInterface<Refusal> {};

TEST_P(Refused, PublishesReasonLogsItAndSendsNoReply) {
  const Refusal& c = GetParam();
  LogCapture log;
  EXPECT_FALSE(Send(c.message));
  EXPECT_EQ(On(fakemqtt::Take(), kStatus), std::vector<std::string>{Err(c.reason)});  // and nothing else
  EXPECT_NE(log.Text().find(std::string("[E] ") + c.reason), std::string::npos);
  EXPECT_TRUE(ReadFile(panel_.fallback()).empty());
}

std::vector<uint8_t> Zeros(size_t n) {
  return std::vector<uint8_t>(n);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    testing::Values(
        Refusal{"OneByteShort",
                [] {
                  auto m = MakeChunk(Zeros(65536).data(), 1, updtest::Position::kNotLast);
                  m.pop_back();
                  return m;
                }(),
                image::ReasonText(image::ImageError::kBadChunkSize)},
        Refusal{"OneByteLong",
                [] {
                  auto m = MakeChunk(Zeros(65536).data(), 1, updtest::Position::kNotLast);
                  m.push_back(0);
                  return m;
                }(),
                image::ReasonText(image::ImageError::kBadChunkSize)},
        Refusal{"ShorterThanItsHeader", Zeros(3), image::ReasonText(image::ImageError::kBadChunkSize)},
        Refusal{"DataLength4096", MakeChunk(Zeros(65536).data(), 1, updtest::Position::kNotLast, 4096),
                image::ReasonText(image::ImageError::kBadChunkSize)},
        Refusal{"Block228", MakeChunk(Zeros(65536).data(), 228, updtest::Position::kNotLast),
                image::ReasonText(image::ImageError::kOutOfRange)},
        Refusal{"HighestBlockIndex", MakeChunk(Zeros(65536).data(), 0xFFFFFF, updtest::Position::kNotLast),
                image::ReasonText(image::ImageError::kOutOfRange)},
        Refusal{"BadMagic", Block0([](auto& m) { util::WriteU32Le(m, 8 + 4, 0xA694F08F); }),
                image::ReasonText(image::ImageError::kBlockInvalid)},
        Refusal{"SizeField1Small", Block0([](auto& m) { util::WriteU32Le(m, 8 + 24, 0xFFFF); }),
                image::ReasonText(image::ImageError::kBlockInvalid)},
        Refusal{"SizeField2Large", Block0([](auto& m) { util::WriteU32Le(m, 8 + 28, 0x8000001); }),
                image::ReasonText(image::ImageError::kBlockInvalid)}),
    [](const testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

TEST_F(Handler, SizeFieldLimitsAreAccepted) {
  for (uint32_t size : {0x10000u, 0x8000000u}) {
    auto img = SmallImage(2);
    util::WriteU32Le(img, 24, size);
    util::WriteU32Le(img, 28, size);
    EXPECT_TRUE(Send(MakeChunk(img.data(), 0, updtest::Position::kNotLast)));
    const auto out = fakemqtt::Take();
    EXPECT_EQ(On(out, kReply).size(), 1u) << size;
    EXPECT_TRUE(On(out, kStatus).empty()) << size;
  }
}

TEST_F(Handler, OtherBlocksAreNeverCheckedAsHeaders) {
  std::vector<uint8_t> junk(65536, 0xFF);
  EXPECT_TRUE(Send(MakeChunk(junk.data(), 5, updtest::Position::kNotLast)));
  EXPECT_EQ(On(fakemqtt::Take(), kReply).size(), 1u);
}

TEST_F(Handler, RepliesWithTheCrcOfTheDataLittleEndian) {
  struct Case {
    uint8_t fill;
    std::vector<uint8_t> reply;
  };
  for (const Case& c : {Case{0x00, {0xEB, 0x8E, 0x97, 0xD7}}, Case{0xFF, {0x4E, 0x7E, 0xAB, 0xDE}}}) {
    std::vector<uint8_t> data(65536, c.fill);
    EXPECT_TRUE(Send(MakeChunk(data.data(), 3, updtest::Position::kNotLast)));
    const auto out = fakemqtt::Take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].topic, kReply);
    EXPECT_TRUE(out[0].raw);
    EXPECT_EQ(out[0].payload, c.reply);
  }
}

TEST_F(Handler, LastChunkGetsNoReply) {
  std::vector<uint8_t> data(65536);
  EXPECT_TRUE(Send(MakeChunk(data.data(), 1, updtest::Position::kLast)));
  const auto out = fakemqtt::TakeAfter(kStatus.c_str());
  EXPECT_TRUE(On(out, kReply).empty());
  EXPECT_EQ(On(out, kStatus), std::vector<std::string>{Err(image::ReasonText(
                                  image::ImageError::kBadCrc))});  // a partition without a header
}

TEST_F(Handler, Block227IsAnsweredThenRefusedByTheWriter) {
  std::vector<uint8_t> data(65536, 0x42);
  LogCapture log;
  EXPECT_TRUE(Send(MakeChunk(data.data(), 227, updtest::Position::kNotLast)));
  // The reply goes out once the worker has started, so it may come before or after the worker's error.
  const auto out = fakemqtt::TakeAfter(kStatus.c_str());
  EXPECT_EQ(out.size(), 2u);
  EXPECT_EQ(On(out, kReply).size(), 1u);
  EXPECT_EQ(On(out, kStatus), std::vector<std::string>{Err(image::ReasonText(image::ImageError::kReflash))});
  EXPECT_NE(log.Text().find("[E] Out of range!!! partition size = 14876672, write offset = 14876672"),
            std::string::npos);
}

TEST_F(Handler, CompleteFullPartitionUpdateSucceeds) {
  const auto img = MakeImage(11, 1000);
  const auto out = Update(img);
  EXPECT_EQ(On(out, kReply).size(), 226u);
  EXPECT_EQ(On(out, kStatus), std::vector<std::string>{"Success"});
  EXPECT_TRUE(On(out, kVersions).empty());
  const auto part = ReadFile(panel_.fallback());
  ASSERT_EQ(part.size(), img.size());
  EXPECT_EQ(util::ReadU32Le(part, 40), 42u);  // the running image's 41 plus one
  EXPECT_TRUE(std::equal(part.begin() + 44, part.end(), img.begin() + 44));
}

TEST_F(Handler, DamagedOrIncompleteUpdateFailsVerification) {
  auto damaged = SmallImage(12);
  damaged[65536 + 100] ^= 0x80;
  EXPECT_EQ(On(Update(damaged), kStatus),
            std::vector<std::string>{Err(image::ReasonText(image::ImageError::kBadCrc))});

  // A fresh partition, with the second of three blocks never sent.
  updtest::WriteFile(panel_.fallback(), {});
  auto img = MakeImage(13);
  img.resize(3 * 65536);
  updtest::SetImageCrc(img);
  EXPECT_EQ(On(Update(img, /*skip=*/1), kStatus),
            std::vector<std::string>{Err(image::ReasonText(image::ImageError::kBadCrc))});
}

TEST_F(Handler, KnownReleasePublishesItsRowThenRestart) {
  const auto out = Update(SmallImage(14, {}, ReleaseTable[4].releaseId2));
  ASSERT_EQ(On(out, kVersions).size(), 1u);
  DowngradeVersions v;
  ASSERT_NE(v.FromJsonString(On(out, kVersions)[0].c_str(), -1), 0);
  const uint32_t got[] = {v.settings.Value(),      v.networkSettings.Value(),     v.timeSettings.Value(),
                          v.callerAlias.Value(),   v.apartmentRange.Value(),      v.route.Value(),
                          v.vLan.Value(),          v.periphBoardSettings.Value(), v.nfcSettings.Value(),
                          v.digitalStates.Value(), v.keypadSettings.Value(),      v.ukdSettings.Value(),
                          v.generalStates.Value(), v.callerAliasSettings.Value()};
  const uint32_t want[] = {270730537, 807600406, 5, 8, 2686586920u, 7, 6,
                           270730023, 3,         1, 3, 539165974,   1, 4045668609u};
  for (int i = 0; i < 14; ++i)
    EXPECT_EQ(got[i], want[i]) << i;
  // The versions come before "Restart", and they are the only status.
  std::vector<std::string> order;
  for (const auto& p : out) {
    if (p.topic != kReply)
      order.push_back(p.topic);
  }
  EXPECT_EQ(order, (std::vector<std::string>{kVersions, kStatus}));
  EXPECT_EQ(On(out, kStatus), std::vector<std::string>{"Restart"});

  // The target was used up: the next update of a release that needs nothing ends with "Success".
  updtest::WriteFile(panel_.fallback(), {});
  const auto again = Update(SmallImage(15));
  EXPECT_TRUE(On(again, kVersions).empty());
  EXPECT_EQ(On(again, kStatus), std::vector<std::string>{"Success"});
}

struct AutoCase {
  const char* name;
  std::vector<std::pair<size_t, uint32_t>> versions;
  const char* json;  // published versions, or null for "Success"
};

class AutoDowngrade : public Handler, public testing::WithParamInterface<AutoCase> {};

TEST_P(AutoDowngrade, PublishesHeaderVersionsWhenAThresholdIsCrossed) {
  const AutoCase& c = GetParam();
  LogCapture log;
  const auto out = Update(SmallImage(16, c.versions));
  const bool logged = log.Text().find("[I] Auto downgrade") != std::string::npos;
  if (c.json == nullptr) {
    EXPECT_FALSE(logged);
    EXPECT_TRUE(On(out, kVersions).empty());
    EXPECT_EQ(On(out, kStatus), std::vector<std::string>{"Success"});
  } else {
    EXPECT_TRUE(logged);
    EXPECT_EQ(On(out, kVersions), std::vector<std::string>{c.json});
    EXPECT_EQ(On(out, kStatus), std::vector<std::string>{"Restart"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutoDowngrade,
    testing::Values(
        AutoCase{
            "SettingsBelow",
            {{48, 0x10250505}},
            R"({"settings":270861573,"networkSettings":0,"timeSettings":0,"callerAlias":0,"apartmentRange":0,)"
            R"("route":0,"vLan":0,"periphBoardSettings":0,"nfcSettings":0,"digitalStates":0,"keypadSettings":0,)"
            R"("ukdSettings":0,"generalStates":0,"callerAliasSettings":0})"},
        AutoCase{"SettingsEqual", {{48, 0x10250506}}, nullptr},
        AutoCase{"OnlyDigitalStates", {{84, 1}}, nullptr},
        AutoCase{
            "TimeFour",
            {{56, 4}, {84, 1}},
            R"({"settings":0,"networkSettings":0,"timeSettings":4,"callerAlias":0,"apartmentRange":0,)"
            R"("route":0,"vLan":0,"periphBoardSettings":0,"nfcSettings":0,"digitalStates":1,"keypadSettings":0,)"
            R"("ukdSettings":0,"generalStates":0,"callerAliasSettings":0})"},
        AutoCase{"TimeSix", {{56, 6}}, nullptr}),
    [](const testing::TestParamInfo<AutoCase>& i) { return std::string(i.param.name); });

TEST_F(Handler, RefusedBlock0KeepsThePreviousTarget) {
  // Block 0 of a known release, then a refused block 0, then the rest: the known release's versions follow.
  const auto img = SmallImage(17, {}, ReleaseTable[0].releaseId1);
  EXPECT_TRUE(Send(MakeChunk(img.data(), 0, updtest::Position::kNotLast)));
  auto bad = MakeChunk(img.data(), 0, updtest::Position::kNotLast);
  util::WriteU32Le(bad, 8 + 4, 0);
  EXPECT_FALSE(Send(bad));
  EXPECT_EQ(On(fakemqtt::Take(), kStatus),
            std::vector<std::string>{Err(image::ReasonText(image::ImageError::kBlockInvalid))});
  EXPECT_TRUE(Send(MakeChunk(img.data() + 65536, 1, updtest::Position::kLast)));
  const auto out = fakemqtt::TakeAfter("updater/camera/status");
  EXPECT_EQ(On(out, kStatus), std::vector<std::string>{"Restart"});
  EXPECT_EQ(On(out, kVersions).size(), 1u);
}

TEST_F(Handler, Block0DuringVerificationKeepsEachUpdatesTarget) {
  // The last chunk of a known release, and at once block 0 of an older release found by its header, while the
  // first update is still being finalised and verified.
  const auto known = SmallImage(18, {}, ReleaseTable[2].releaseId1);
  const auto older = SmallImage(19, {{56, 4}});
  EXPECT_TRUE(Send(MakeChunk(known.data(), 0, updtest::Position::kNotLast)));
  EXPECT_TRUE(Send(MakeChunk(known.data() + 65536, 1, updtest::Position::kLast)));
  EXPECT_TRUE(
      Send(MakeChunk(older.data(), 0, updtest::Position::kNotLast)));  // waits for the first update's outcome
  auto first = fakemqtt::Take();
  EXPECT_EQ(On(first, kStatus), std::vector<std::string>{"Restart"});
  ASSERT_EQ(On(first, kVersions).size(), 1u);
  EXPECT_NE(On(first, kVersions)[0].find("\"settings\":270729735,"), std::string::npos);  // row 2: 0x10230207

  EXPECT_TRUE(Send(MakeChunk(older.data() + 65536, 1, updtest::Position::kLast)));
  const auto second = fakemqtt::TakeAfter(kStatus.c_str());
  EXPECT_EQ(On(second, kStatus), std::vector<std::string>{"Restart"});
  ASSERT_EQ(On(second, kVersions).size(), 1u);
  EXPECT_NE(On(second, kVersions)[0].find("\"timeSettings\":4,"), std::string::npos);
}

TEST_F(Handler, UnopenablePartitionReportsReflash) {
  panel_.SetCmdline("header=" + panel_.header().string() + " fallback=" + panel_.dir().string() +
                    "/missing/fb quiet\n");
  handler_.reset();
  handler_ = std::make_unique<UpdaterHandler>(bus_.get(), nullptr, panel_.Config());
  std::vector<uint8_t> data(65536);
  LogCapture log;
  EXPECT_TRUE(Send(MakeChunk(data.data(), 1, updtest::Position::kNotLast)));
  const auto out = fakemqtt::TakeAfter(kStatus.c_str());
  EXPECT_EQ(On(out, kStatus), std::vector<std::string>{Err(image::ReasonText(image::ImageError::kReflash))});
  const std::string text = log.Text();
  EXPECT_NE(text.find("[E] Error on burn, retry..."), std::string::npos);
  EXPECT_NE(text.find("[E] Burn failed!!!"), std::string::npos);
  EXPECT_NE(text.find(std::string("[E] ") + image::ReasonText(image::ImageError::kReflash)),
            std::string::npos);
}

// A fallback path longer than the 127 characters a partition path may have (154 here) is refused at the
// first chunk, before anything is written: it used to be taken at the start, every block written, and the
// update then ended "Couldn't finalize update!" when the path was read again with a smaller capacity.
TEST_F(Handler, AFallbackPathTooLongToUseFailsBeforeBlockZeroIsWritten) {
  const std::string base = panel_.dir().string() + "/";
  const std::string folder = base + std::string(154 - base.size() - 3, 'd');
  const std::string fallback = folder + "/fb";
  ASSERT_EQ(fallback.size(), 154u);
  std::filesystem::create_directory(folder);
  std::ofstream(fallback).flush();
  panel_.SetCmdline("header=" + panel_.header().string() + " fallback=" + fallback + " quiet\n");
  const std::string reflash = Err(image::ReasonText(image::ImageError::kReflash));
  LogCapture log;
  const auto img = SmallImage(31);
  EXPECT_FALSE(Send(MakeChunk(img.data(), 0, updtest::Position::kNotLast)));
  EXPECT_FALSE(Send(MakeChunk(img.data() + 65536, 1, updtest::Position::kLast)));
  const auto out = fakemqtt::Take();
  EXPECT_EQ(On(out, kStatus), (std::vector<std::string>{reflash, reflash}));
  EXPECT_TRUE(On(out, kReply).empty());
  handler_.reset();
  EXPECT_TRUE(ReadFile(fallback).empty());
  EXPECT_NE(log.Text().find("[E] Can't find burn partition in cmdline!"), std::string::npos);
}

TEST_F(Handler, NextChunkIsAnsweredOnlyAfterThePreviousBlocksWrite) {
  // A partition file under a read lease of the test's holds the worker's open() for writing until the test
  // gives the lease up, so the first block's write is still going on while the second chunk arrives. (The
  // write then fails: the file size limit set here stops it at the first block's offset; the second block,
  // handed over before that failure, is given up with its update.)
  const std::string file = panel_.dir().string() + "/leased";
  std::ofstream(file).flush();
  const int leased = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(leased, 0);
  // The lease's break is told by SIGIO, a file past the limit by SIGXFSZ: neither may end the test.
  const auto io = signal(SIGIO, SIG_IGN), xfsz = signal(SIGXFSZ, SIG_IGN);
  rlimit limit{}, saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  limit = saved;
  limit.rlim_cur = 65536;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  ASSERT_EQ(fcntl(leased, F_SETLEASE, F_RDLCK), 0) << std::strerror(errno);
  panel_.SetCmdline("header=" + panel_.header().string() + " fallback=" + file + " quiet\n");
  std::vector<uint8_t> one(65536, 0x11), two(65536, 0x22);
  EXPECT_TRUE(Send(MakeChunk(one.data(), 1, updtest::Position::kNotLast)));
  EXPECT_EQ(On(fakemqtt::Take(), kReply).size(), 1u);

  auto second = std::async(std::launch::async,
                           [&] { return Send(MakeChunk(two.data(), 2, updtest::Position::kNotLast)); });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_TRUE(fakemqtt::Take().empty());

  EXPECT_EQ(fcntl(leased, F_SETLEASE, F_UNLCK), 0);  // lets the writer's open() through
  EXPECT_TRUE(second.get());
  handler_.reset();  // waits for the second block's write
  close(leased);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGIO, io);
  signal(SIGXFSZ, xfsz);
  const auto out = fakemqtt::Take();
  // The first block's outcome is out before the second chunk's reply.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].topic, kStatus);
  EXPECT_EQ(out[1].topic, kReply);
  EXPECT_EQ(On(out, kStatus), std::vector<std::string>{Err(image::ReasonText(image::ImageError::kReflash))});
}

TEST_F(Handler, WorkerThatCannotStartIsReportedAndNotAcknowledged) {
  util::NamedThread::SetCreateForTesting(
      [](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; });
  std::vector<uint8_t> data(65536);
  const bool accepted = Send(MakeChunk(data.data(), 1, updtest::Position::kNotLast));
  util::NamedThread::SetCreateForTesting(nullptr);
  EXPECT_FALSE(accepted);
  const auto out = fakemqtt::Take();
  EXPECT_TRUE(On(out, kReply).empty());
  EXPECT_EQ(On(out, kStatus), std::vector<std::string>{Err(image::ReasonText(image::ImageError::kReflash))});
  EXPECT_TRUE(ReadFile(panel_.fallback()).empty());
}

TEST_F(Handler, DispatchIgnoresOwnRepliesAndStatusAndRoutesChunks) {
  // The panel's own credential folder, not the host's.
  const std::string credentials = panel_.Config().busCredentialDir;
  std::filesystem::create_directory(credentials);
  std::ofstream(credentials + "/Updater") << "a-credential-of-the-test\n";
  bus_->Connect("Updater", credentials.c_str());
  const std::vector<uint8_t> reply = {1, 2, 3, 4};
  const std::string status = "Error: Bad chunk size!";
  ASSERT_TRUE(fakemqtt::Deliver(bus::topic::kUpdaterCameraChunkResponse, reply.data(), 4));
  ASSERT_TRUE(fakemqtt::Deliver(bus::topic::kUpdaterCameraStatus, status.data(),
                                static_cast<int32_t>(status.size())));
  EXPECT_FALSE(handler_->OnMessage(bus::topic::kUpdaterCameraStatus,
                                   reinterpret_cast<const uint8_t*>(status.data()),
                                   static_cast<int32_t>(status.size())));
  EXPECT_TRUE(fakemqtt::Take().empty());

  std::vector<uint8_t> data(65536);
  const auto m = MakeChunk(data.data(), 2, updtest::Position::kNotLast);
  ASSERT_TRUE(
      fakemqtt::Deliver(bus::topic::kUpdaterCameraChunkPut, m.data(), static_cast<int32_t>(m.size())));
  EXPECT_EQ(On(fakemqtt::Take(), kReply).size(), 1u);
}

// A chunk the broker kept with the retain flag comes again at every subscription (a restart, a reconnection):
// after an accepted update, a retained block 0 of that very image, or a last chunk, changes nothing on the
// partition and gets no answer; a retained settings payload is still taken.
TEST_F(Handler, RetainedChunksAreNeverWritten) {
  const std::string credentials = panel_.Config().busCredentialDir;
  std::filesystem::create_directory(credentials);
  std::ofstream(credentials + "/Updater") << "a-credential-of-the-test\n";
  bus_->Connect("Updater", credentials.c_str());
  const auto img = SmallImage(5);
  ASSERT_EQ(On(Update(img), kStatus), std::vector<std::string>{"Success"});
  const auto accepted = ReadFile(panel_.fallback());
  ASSERT_EQ(accepted.size(), img.size());

  LogCapture log;
  const auto block0 = MakeChunk(img.data(), 0, updtest::Position::kNotLast);
  const auto last = MakeChunk(img.data() + 65536, 1, updtest::Position::kLast);
  for (const auto* m : {&block0, &last, &block0}) {
    ASSERT_TRUE(fakemqtt::Deliver(bus::topic::kUpdaterCameraChunkPut, m->data(),
                                  static_cast<int32_t>(m->size()), /*retained=*/true));
  }
  const std::vector<std::string> lines = log.Stop();
  EXPECT_TRUE(fakemqtt::Take().empty());
  EXPECT_EQ(ReadFile(panel_.fallback()), accepted);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"[W] UpdaterHandler: retained chunk ignored (block 0, 65544 bytes)",
                                      "[W] UpdaterHandler: retained chunk ignored (block 1, 65544 bytes)",
                                      "[W] UpdaterHandler: retained chunk ignored (block 0, 65544 bytes)"}));

  // The same block 0 sent now starts an update as any other.
  ASSERT_TRUE(fakemqtt::Deliver(bus::topic::kUpdaterCameraChunkPut, block0.data(),
                                static_cast<int32_t>(block0.size())));
  EXPECT_EQ(On(fakemqtt::Take(), kReply).size(), 1u);
}

TEST_F(Handler, DestructionWritesTheBlockInHand) {
  std::vector<uint8_t> data(65536, 0x6B);
  for (uint32_t i = 1; i <= 3; ++i)
    EXPECT_TRUE(Send(MakeChunk(data.data(), i, updtest::Position::kNotLast)));
  handler_.reset();  // returns only once the last block is on the partition
  const auto part = ReadFile(panel_.fallback());
  ASSERT_EQ(part.size(), 4u * 65536);
  EXPECT_EQ(part.back(), 0x6B);
}

// With an image key installed, the partition is written only between a block 0 and the last chunk: before
// the first update and after each outcome, other chunks are refused. Without a key they are written as ever.
TEST_F(Handler, WithAKeyOnlyABlock0OpensThePartition) {
  UpdaterConfig config = panel_.Config();
  std::ofstream(config.imageKeysPath) << "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a\n";
  handler_.reset();
  handler_ = std::make_unique<UpdaterHandler>(bus_.get(), nullptr, config);
  fakemqtt::Take();
  const auto img = SmallImage(21);
  const auto block1 = MakeChunk(img.data() + 65536, 1, updtest::Position::kNotLast);
  EXPECT_FALSE(Send(block1));
  EXPECT_EQ(On(fakemqtt::Take(), kStatus),
            std::vector<std::string>{Err(image::ReasonText(image::ImageError::kBlockInvalid))});
  EXPECT_TRUE(ReadFile(panel_.fallback()).empty());

  // An unsigned image: written, then refused at the end; the chunk after it is refused too.
  EXPECT_EQ(On(Update(img), kStatus),
            std::vector<std::string>{Err(image::ReasonText(image::ImageError::kBadSignature))});
  EXPECT_EQ(handler_->Session().LastOutcome(), image::ImageError::kBadSignature);
  EXPECT_EQ(handler_->Session().CurrentPhase(), UpdateSession::Phase::kIdle);
  const auto written = ReadFile(panel_.fallback());
  EXPECT_FALSE(Send(block1));
  EXPECT_EQ(On(fakemqtt::Take(), kStatus),
            std::vector<std::string>{Err(image::ReasonText(image::ImageError::kBlockInvalid))});
  handler_.reset();  // every write is done
  EXPECT_EQ(ReadFile(panel_.fallback()), written);
}

TEST_F(Handler, WithoutAKeyAStrayChunkIsWrittenAsEver) {
  const auto img = SmallImage(22);
  EXPECT_EQ(On(Update(img), kStatus), std::vector<std::string>{"Success"});
  std::vector<uint8_t> zeros(65536, 0);
  EXPECT_TRUE(Send(MakeChunk(zeros.data(), 1, updtest::Position::kNotLast)));
  handler_.reset();
  EXPECT_EQ(ReadFile(panel_.fallback())[65536 + 9], 0);
}

TEST_F(Handler, SubscribesItsFourTopics) {
  const auto& t = handler_->GetTopics();
  EXPECT_EQ(t.size(), 4u);
  for (const char* topic : {bus::topic::kUpdaterCameraChunkPut, bus::topic::kUpdaterCameraChunkResponse,
                            bus::topic::kUpdaterCameraStatus, bus::topic::kSettingsSyslogGet}) {
    EXPECT_EQ(t.count(topic), 1u) << topic;
  }
}

// The advisory lock on the fallback partition that updater-slots honours: held from the first block written
// to the update's outcome, or to the abandon time-out (the timer fired by hand here).
//
// The lock's timer is made and armed on the flash worker's thread and fired on the test's: a hand-fired
// timer that takes a lock for that.
class HandTimer : public timer::OneShot {
 public:
  HandTimer(uint32_t interval_ms, Callback callback, void* argument)
      : interval_ms_(interval_ms), callback_(callback), argument_(argument) {}
  void Start() override {
    std::lock_guard<std::mutex> hold(lock_);
    armed_ = true;
  }
  void SetInterval(uint32_t ms) override {
    std::lock_guard<std::mutex> hold(lock_);
    interval_ms_ = ms;
  }
  // Expires the timer if it is armed (the callback runs without the lock, as the timer thread runs it).
  bool Fire() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!armed_)
        return false;
      armed_ = false;
    }
    callback_(argument_);
    return true;
  }
  uint32_t Interval() {
    std::lock_guard<std::mutex> hold(lock_);
    return interval_ms_;
  }

 private:
  std::mutex lock_;
  uint32_t interval_ms_;
  Callback callback_;
  void* argument_;
  bool armed_ = false;
};

class UpdateLocking : public Handler {
 protected:
  void SetUp() override {
    bus_ = std::make_unique<bus::BusClient>();
    timer::OneShotFactory factory = [this](uint32_t ms, timer::OneShot::Callback callback, void* argument) {
      auto made = std::make_unique<HandTimer>(ms, callback, argument);
      std::lock_guard<std::mutex> hold(timersLock_);
      timers_.push_back(made.get());
      return std::unique_ptr<timer::OneShot>(std::move(made));
    };
    handler_ = std::make_unique<UpdaterHandler>(bus_.get(), nullptr, panel_.Config(), factory);
    fakemqtt::Take();
  }
  // What updater-slots withdraw finds: kBusy while the updater holds the lock.
  platform::PartitionLock::Result Probe() const {
    platform::PartitionLock probe;
    return probe.TryLock(panel_.fallback().c_str());
  }
  // Waits (the worker writes after Send returns) until the lock is held; false after a generous bound.
  bool WaitHeld() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Probe() != platform::PartitionLock::Result::kBusy) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      usleep(2000);
    }
    return true;
  }
  bool SendBlock(const std::vector<uint8_t>& img, uint32_t index, bool last) {
    return Send(MakeChunk(img.data() + index * 65536ull, index, updtest::LastIf(last)));
  }
  // The abandon timer, once the worker has made it (the settings inbox makes one of its own).
  HandTimer* Timer() {
    std::lock_guard<std::mutex> hold(timersLock_);
    for (HandTimer* t : timers_)
      if (t->Interval() == UpdateLock::kAbandonAfterMs)
        return t;
    return nullptr;
  }

  std::mutex timersLock_;
  std::vector<HandTimer*> timers_;
};

TEST_F(UpdateLocking, HeldFromTheFirstBlockToEachOutcome) {
  EXPECT_EQ(Probe(), platform::PartitionLock::Result::kLocked);  // no update open
  auto damaged = SmallImage(31);
  damaged[65536 + 5] ^= 0x40;
  for (const auto& img : {SmallImage(30), damaged}) {
    ASSERT_TRUE(SendBlock(img, 0, false));
    EXPECT_TRUE(WaitHeld());
    ASSERT_TRUE(SendBlock(img, 1, true));
    const auto status = On(fakemqtt::TakeAfter(kStatus.c_str()), kStatus);
    ASSERT_EQ(status.size(), 1u);
    // Free as soon as the outcome is out, whatever it is ("Success", then "Bad firmware crc!").
    EXPECT_EQ(Probe(), platform::PartitionLock::Result::kLocked) << status[0];
  }
}

TEST_F(UpdateLocking, AnAbandonedUpdateIsUnlockedAndItsNextChunkLocksAgain) {
  auto img = MakeImage(32);
  img.resize(3 * 65536);
  updtest::SetImageCrc(img);
  ASSERT_TRUE(SendBlock(img, 0, false));
  ASSERT_TRUE(WaitHeld());
  HandTimer* abandon = Timer();
  ASSERT_NE(abandon, nullptr);
  EXPECT_EQ(abandon->Interval(), UpdateLock::kAbandonAfterMs);
  LogCapture log;
  // The worker arms it after it took the lock: wait for that, then the sender goes quiet.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!abandon->Fire() && std::chrono::steady_clock::now() < deadline)
    usleep(2000);
  EXPECT_EQ(Probe(), platform::PartitionLock::Result::kLocked);
  EXPECT_NE(log.Text().find("the update is abandoned"), std::string::npos) << log.Text();
  // It comes back: the lock is taken again, and the update ends as ever.
  ASSERT_TRUE(SendBlock(img, 1, false));
  EXPECT_TRUE(WaitHeld());
  ASSERT_TRUE(SendBlock(img, 2, true));
  EXPECT_EQ(On(fakemqtt::TakeAfter(kStatus.c_str()), kStatus), std::vector<std::string>{"Success"});
  EXPECT_EQ(Probe(), platform::PartitionLock::Result::kLocked);
}

TEST_F(UpdateLocking, NoBlockIsWrittenWhileAnotherHoldsTheLock) {
  platform::PartitionLock tool;  // updater-slots, stuck while it holds the lock
  ASSERT_EQ(tool.TryLock(panel_.fallback().c_str()), platform::PartitionLock::Result::kLocked);
  LogCapture log;
  const auto img = SmallImage(33);
  ASSERT_TRUE(SendBlock(img, 0, false));
  // Refused after UpdateLock::kWaitMs (5 s).
  EXPECT_EQ(On(fakemqtt::TakeAfter(kStatus.c_str()), kStatus),
            std::vector<std::string>{Err(image::ReasonText(image::ImageError::kReflash))});
  EXPECT_TRUE(ReadFile(panel_.fallback()).empty());
  EXPECT_NE(log.Text().find("is locked by another process"), std::string::npos) << log.Text();
  tool.Unlock();
  EXPECT_EQ(On(Update(img), kStatus), std::vector<std::string>{"Success"});
}

TEST_F(UpdateLocking, BlocksHandedOverBeforeTheRefusalAreNotWritten) {
  platform::PartitionLock tool;  // another process holds the lock a little longer than the wait
  ASSERT_EQ(tool.TryLock(panel_.fallback().c_str()), platform::PartitionLock::Result::kLocked);
  LogCapture log;
  auto img = MakeImage(34);
  img.resize(3 * 65536);
  updtest::SetImageCrc(img);
  ASSERT_TRUE(SendBlock(img, 0, false));
  // Block 1 comes while block 0 waits for the lock: handed over before the refusal goes out.
  std::thread second([&] { EXPECT_TRUE(SendBlock(img, 1, false)); });
  EXPECT_EQ(On(fakemqtt::TakeAfter(kStatus.c_str()), kStatus),
            std::vector<std::string>{Err(image::ReasonText(image::ImageError::kReflash))});
  tool.Unlock();
  second.join();
  // A block sent after the refusal is written as before; by then the worker is done with block 1.
  ASSERT_TRUE(SendBlock(img, 2, false));
  ASSERT_TRUE(WaitHeld());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (log.Text().find("burn offset:131072") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    usleep(2000);
  const std::string text = log.Text();
  EXPECT_EQ(text.find("burn offset:65536,"), std::string::npos) << text;
  EXPECT_NE(text.find("burn offset:131072"), std::string::npos) << text;
  const size_t first = text.find("is locked by another process");
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find("is locked by another process", first + 1), std::string::npos) << text;
  const auto part = ReadFile(panel_.fallback());
  ASSERT_GE(part.size(), 2u * 65536);
  EXPECT_TRUE(std::all_of(part.begin() + 65536, part.begin() + 2 * 65536, [](uint8_t b) { return b == 0; }))
      << "block 1 was written after its update failed";
}

}  // namespace

}  // namespace updater
