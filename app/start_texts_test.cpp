// The lines the process logs while it starts, spelt out: the banner, and the waiting message of each
// readiness gate as the gate itself runs it (only its segment and its pause are changed for the test).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/readiness_gates.h"
#include "app/start_banner.h"
#include "updater/release_table.h"
#include "util/build_version.h"

namespace app {

namespace {

template <typename Body>
std::string CapturedLog(Body body) {
  openlog("t", LOG_PERROR, LOG_USER);
  testing::internal::CaptureStderr();
  body();
  const std::string err = testing::internal::GetCapturedStderr();
  closelog();
  return err;
}

// The banner exactly, and the build's version on the line right after it.
TEST(StartTexts, BannerThenVersion) {
  const std::string log = CapturedLog(app::LogStartBanner);
  const std::string banner = "[C] \n\n/*************    Updater start    ***********************/\n";
  const size_t at = log.find(banner);
  ASSERT_NE(at, std::string::npos) << log;
  const std::string version = std::string("[I] Updater version ") + util::BuildVersion() + "\n";
  const size_t versionAt = log.find(version, at + banner.size());
  EXPECT_NE(versionAt, std::string::npos) << log;
  // Placeholder release data say so, once, after the version; real ones say nothing.
  const std::string warning =
      "[W] Release table: placeholders, only the stand-in test images are recognised\n";
  const size_t warningAt = log.find(warning);
  if (image::ReleaseIdentitiesArePlaceholders()) {
    EXPECT_NE(warningAt, std::string::npos) << log;
    EXPECT_GT(warningAt, versionAt) << log;
    EXPECT_EQ(log.find(warning, warningAt + 1), std::string::npos) << log;
  } else {
    EXPECT_EQ(log.find("[W] Release table"), std::string::npos) << log;
  }
}

struct GateCase {
  const char* name;
  const app::detail::WaitSpec* gate;
  app::detail::CancelFlag flag;
  const char* line;
};

class GateTexts : public testing::TestWithParam<GateCase> {};

TEST_P(GateTexts, WaitingMessage) {
  const GateCase& current = GetParam();
  const std::string log = CapturedLog([&] {
    const std::string segment = std::string("StartTexts.") + current.name + "." + std::to_string(getpid());
    app::detail::WaitSpec gate = *current.gate;
    gate.name = segment.c_str();
    gate.sleepUs = 2000;
    std::thread publisher([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      std::vector<uint8_t> bytes(gate.markerOffset + app::kMarkerSize, 0);
      std::memcpy(bytes.data() + gate.markerOffset, gate.marker, app::kMarkerSize);
      const int fd = shm_open(("/" + segment).c_str(), O_CREAT | O_RDWR, 0600);
      if (fd >= 0) {
        (void)!write(fd, bytes.data(), bytes.size());
        close(fd);
      }
    });
    // Only the device-data gate copies a record out of its segment (the system segment is shorter).
    std::vector<uint8_t> record(app::kDeviceDataSize);
    uint8_t* const copy = current.flag == app::detail::CancelFlag::kDeviceData ? record.data() : nullptr;
    EXPECT_TRUE(app::detail::Wait(gate, copy, current.flag));
    publisher.join();
    shm_unlink(("/" + segment).c_str());
  });
  EXPECT_NE(log.find(std::string("[I] ") + GetParam().line + "\n"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Gates, GateTexts,
    testing::Values(GateCase{"System", &app::detail::kSystemReadyGate, app::detail::CancelFlag::kSystem,
                             "waiting for system ready"},
                    GateCase{"DeviceData", &app::detail::kDeviceDataReadyGate,
                             app::detail::CancelFlag::kDeviceData, "waiting for device data ready"}),
    [](const testing::TestParamInfo<GateCase>& i) { return std::string(i.param.name); });

}  // namespace

}  // namespace app
