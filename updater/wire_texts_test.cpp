// The texts the update path puts on the bus and in the log, spelt out: each row drives the chunk handler (the
// real bus client over the recording MQTT stand-in, a panel whose partitions are plain files) into one
// outcome and checks the status texts published and the log lines written, letter for letter. A text changed
// in the code fails here, whatever constant it is built from.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "bus/bus_client.h"
#include "bus/topic_catalogue.h"
#include "tests/support/log_capture.h"
#include "tests/support/update_test_support.h"
#include "updater/release_table.h"
#include "updater/testing/fake_mqtt.h"
#include "updater/updater_handler.h"

namespace updater {

namespace {

using updtest::MakeChunk;
using updtest::Position;
using Messages = std::vector<std::vector<uint8_t>>;

// The kernel command line a row runs with.
enum class Cmdline { kPanel, kNoFallback, kNoHeader, kUnreadableHeader, kUnopenableFallback };

struct WireCase {
  const char* name;
  Cmdline cmdline;
  std::function<Messages()> messages;
  std::vector<std::string> statuses;  // everything published on "updater/camera/status", in order
  std::vector<std::string> logLines;  // each appears in the log, in this order
  std::string keys = {};              // the image key file's text (empty: no file)
  std::string floor = {};             // the rollback floor's text (empty: no file)
};

void PrintTo(const WireCase& c, std::ostream* os) {
  *os << c.name;
}

// A two-block image that verifies: the partition file holds exactly what is written.
std::vector<uint8_t> SmallImage(uint32_t seed, const std::vector<std::pair<size_t, uint32_t>>& versions = {},
                                uint64_t forgedCrc = 0) {
  auto img = updtest::MakeImage(seed, 7, versions);
  img.resize(2 * 65536);
  updtest::SetImageCrc(img);
  if (forgedCrc != 0)
    updtest::ForgeImageCrc(img, forgedCrc);
  return img;
}

Messages Blocks(const std::vector<uint8_t>& img) {
  return {MakeChunk(img.data(), 0, Position::kNotLast), MakeChunk(img.data() + 65536, 1, Position::kLast)};
}

Messages OneBlock(uint32_t index, Position position) {
  const std::vector<uint8_t> data(65536, 0x3C);
  return {MakeChunk(data.data(), index, position)};
}

// An Ed25519 public key as a key file line.
const std::string kKeyLine = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a\n";

class WireTexts : public testing::TestWithParam<WireCase> {};

TEST_P(WireTexts, StatusTextsAndLogLinesAreExactlyThese) {
  const WireCase& c = GetParam();
  updtest::Panel panel;
  const std::string dir = panel.dir().string();
  switch (c.cmdline) {
    case Cmdline::kPanel:
      break;
    case Cmdline::kNoFallback:
      panel.SetCmdline("console=ttyS0 header=" + panel.header().string() + " quiet\n");
      break;
    case Cmdline::kNoHeader:
      panel.SetCmdline("console=ttyS0 fallback=" + panel.fallback().string() + " quiet\n");
      break;
    case Cmdline::kUnreadableHeader:
      panel.SetCmdline("header=" + dir + "/no/such/hdr fallback=" + panel.fallback().string() + " quiet\n");
      break;
    case Cmdline::kUnopenableFallback:
      panel.SetCmdline("header=" + panel.header().string() + " fallback=" + dir + "/no/such/dir/fb quiet\n");
      break;
  }
  const UpdaterConfig config = panel.Config();
  if (!c.keys.empty())
    std::ofstream(config.imageKeysPath) << c.keys;
  if (!c.floor.empty())
    std::ofstream(config.rollbackFloorPath) << c.floor;
  testsupport::LogCapture log;
  std::vector<fakemqtt::Published> out;
  {
    bus::BusClient bus;
    UpdaterHandler handler(&bus, nullptr, config);
    fakemqtt::Take();
    for (const auto& m : c.messages())
      handler.OnMessage(bus::topic::kUpdaterCameraChunkPut, m.data(), static_cast<int32_t>(m.size()));
    out = fakemqtt::TakeAfter(bus::topic::kUpdaterCameraStatus);
  }  // the worker is joined: every line is written
  const std::string text = log.Text();
  log.Stop();
  for (const auto& p : fakemqtt::Take())
    out.push_back(p);

  std::vector<std::string> statuses;
  for (const auto& p : out) {
    if (p.topic == bus::topic::kUpdaterCameraStatus)
      statuses.push_back(p.Text());
  }
  EXPECT_EQ(statuses, c.statuses);
  size_t at = 0;
  for (const std::string& line : c.logLines) {
    const size_t found = text.find(line + "\n", at);
    EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\nlog:\n" << text;
    if (found != std::string::npos)
      at = found + line.size();
  }
}

INSTANTIATE_TEST_SUITE_P(
    UpdatePath, WireTexts,
    testing::Values(
        WireCase{"BadChunkSize",
                 Cmdline::kPanel,
                 [] { return Messages{std::vector<uint8_t>(100)}; },
                 {"Error: Bad chunk size!"},
                 {"[E] Bad chunk size!"}},
        WireCase{"OutOfRange",
                 Cmdline::kPanel,
                 [] { return OneBlock(228, Position::kNotLast); },
                 {"Error: Out of range!"},
                 {"[E] Out of range!"}},
        WireCase{"BlockInvalid",
                 Cmdline::kPanel,
                 [] { return OneBlock(0, Position::kNotLast); },
                 {"Error: Block is invalid!"},
                 {"[E] Block is invalid!"}},
        WireCase{"NoFallbackPartition",
                 Cmdline::kNoFallback,
                 [] { return OneBlock(1, Position::kNotLast); },
                 {"Error: Couldn't reflash block! Possible reason: firmware file is invalid."},
                 {"[E] Can't find burn partition in cmdline!",
                  "[E] Couldn't reflash block! Possible reason: firmware file is invalid."}},
        // The partitions are looked up before anything is written: a command line without a usable
        // "header=" refuses the first chunk.
        WireCase{"NoHeaderPartition",
                 Cmdline::kNoHeader,
                 [] { return OneBlock(1, Position::kNotLast); },
                 {"Error: Couldn't reflash block! Possible reason: firmware file is invalid."},
                 {"[E] Can't find current header in cmdline!",
                  "[E] Couldn't reflash block! Possible reason: firmware file is invalid."}},
        WireCase{"BeyondThePartition",
                 Cmdline::kPanel,
                 [] { return OneBlock(227, Position::kNotLast); },
                 {"Error: Couldn't reflash block! Possible reason: firmware file is invalid."},
                 {"[E] Out of range!!! partition size = 14876672, write offset = 14876672",
                  "[E] Couldn't reflash block! Possible reason: firmware file is invalid."}},
        WireCase{"BurnFails",
                 Cmdline::kUnopenableFallback,
                 [] { return OneBlock(1, Position::kNotLast); },
                 {"Error: Couldn't reflash block! Possible reason: firmware file is invalid."},
                 {"[E] Error on burn, retry...", "[E] Burn failed!!!",
                  "[E] Couldn't reflash block! Possible reason: firmware file is invalid."}},
        WireCase{"FinalisationFails",
                 Cmdline::kUnreadableHeader,
                 [] { return OneBlock(1, Position::kLast); },
                 {"Error: Couldn't finalize update!"},
                 {"[I] Updater:burn offset:65536, size:65536", "[E] Couldn't finalize update!"}},
        WireCase{"BadCrc",
                 Cmdline::kPanel,
                 [] {
                   auto img = SmallImage(3);
                   img[70000] ^= 1;
                   return Blocks(img);
                 },
                 {"Error: Bad firmware crc!"},
                 // The sequence is raised only after a verification that succeeds: block 0 is not rewritten.
                 {"[I] Updater:burn offset:0, size:65536", "[I] Updater:burn offset:65536, size:65536",
                  "[E] Bad firmware crc!"}},
        WireCase{"BadSignature",
                 Cmdline::kPanel,
                 [] { return Blocks(SmallImage(3)); },
                 {"Error: Bad firmware signature!"},
                 {"[I] Updater:burn offset:65536, size:65536", "[E] Bad firmware signature!"},
                 kKeyLine},
        // A pinned release (security version 0) above a floor of 1.
        WireCase{"NotAllowed",
                 Cmdline::kPanel,
                 [] {
                   const auto img = updtest::StandInRelease(4, ReleaseTable[4].releaseId1);
                   Messages m;
                   for (uint32_t i = 0; i < 227; ++i)
                     m.push_back(MakeChunk(img.data() + i * 65536ull, i, updtest::LastIf(i == 226)));
                   return m;
                 },
                 {"Error: Firmware version not allowed!"},
                 {"[I] Updater:burn offset:14811136, size:65536", "[E] Firmware version not allowed!"},
                 kKeyLine,
                 "1\n"},
        WireCase{"Success",
                 Cmdline::kPanel,
                 [] { return Blocks(SmallImage(3)); },
                 {"Success"},
                 {"[I] Updater:burn offset:0, size:65536", "[I] Updater:burn offset:65536, size:65536",
                  "[I] Update is ok!", "[I] Updater:current SW version: 2.05.99 --> new SW version: 2.05.3",
                  "[I] Updater:burn offset:0, size:65536"}},
        WireCase{"KnownReleaseRestarts",
                 Cmdline::kPanel,
                 [] { return Blocks(SmallImage(4, {}, ReleaseTable[0].releaseId1)); },
                 {"Restart"},
                 {"[I] Update is ok!"}},
        WireCase{"AutoDowngradeRestarts",
                 Cmdline::kPanel,
                 [] {
                   return Blocks(SmallImage(5, {{48, 0x10250505}}));
                 },
                 {"Restart"},
                 {"[I] Auto downgrade", "[I] Update is ok!"}}),
    [](const testing::TestParamInfo<WireCase>& i) { return std::string(i.param.name); });

TEST(WireTexts, SelectedFallbackIsLoggedAtTheFirstChunk) {
  updtest::Panel panel;
  testsupport::LogCapture log;
  {
    bus::BusClient bus;
    UpdaterHandler handler(&bus, nullptr, panel.Config());
    const auto m = OneBlock(1, Position::kNotLast);
    handler.OnMessage(bus::topic::kUpdaterCameraChunkPut, m[0].data(), static_cast<int32_t>(m[0].size()));
  }
  EXPECT_NE(log.Text().find("[I] Updater::Updater. Selected fallback: '" + panel.fallback().string() + "'\n"),
            std::string::npos);
  fakemqtt::Take();
}

}  // namespace

}  // namespace updater
