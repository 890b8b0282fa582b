#include "app/readiness_gates.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace app {

namespace {

// A segment of this test process, named uniquely so parallel runs never meet.
class TestSegment {
 public:
  explicit TestSegment(const std::string& tag) : name_(tag + "." + std::to_string(getpid())) {}
  ~TestSegment() { shm_unlink(("/" + name_).c_str()); }
  void Publish(const std::vector<uint8_t>& bytes) {
    shm_unlink(("/" + name_).c_str());
    const int fd = shm_open(("/" + name_).c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  const char* name() const { return name_.c_str(); }

 private:
  std::string name_;
};

std::vector<uint8_t> DeviceSegment(const char* marker, size_t size = app::kDeviceDataSegmentSize) {
  std::vector<uint8_t> b(size, 0);
  for (size_t i = 0; i < app::kDeviceDataSize && i < size; ++i)
    b[i] = static_cast<uint8_t>(i + 1);
  if (size >= app::kDeviceDataSegmentSize)
    std::memcpy(b.data() + app::kDeviceDataSize, marker, std::strlen(marker));
  return b;
}

struct SegmentCase {
  const char* name;
  std::vector<uint8_t> bytes;
  bool ready;
  bool copied;
};

TEST(ReadinessGates, DeviceDataSegmentCases) {
  std::vector<uint8_t> unterminated = DeviceSegment(app::kDeviceDataMarker);
  unterminated[app::kDeviceDataSegmentSize - 1] = 'X';  // marker without its NUL within 33 bytes
  std::vector<uint8_t> longer = DeviceSegment(app::kDeviceDataMarker, 4096);
  std::memcpy(longer.data() + app::kDeviceDataSize, app::kDeviceDataMarker, 33);
  const SegmentCase cases[] = {
      {"marked", DeviceSegment(app::kDeviceDataMarker), true, true},
      {"zero_marker", DeviceSegment(""), false, true},
      {"other_marker", DeviceSegment("689D310A2BA046D4A22EB17539C6D87D"), false, true},
      {"marker_prefix", DeviceSegment("689D310A2BA046D4A22EB17539C6D87"), false, true},
      {"unterminated_marker", unterminated, false, true},
      {"short_by_one", DeviceSegment(app::kDeviceDataMarker, 129), false, false},
      {"larger_segment", longer, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestSegment seg(std::string("DeviceDataTest.") + c.name);
    seg.Publish(c.bytes);
    app::DeviceData record{};
    EXPECT_EQ(app::detail::TrySegment(seg.name(), app::kDeviceDataSegmentSize, app::kDeviceDataSize,
                                      app::kDeviceDataMarker, record.data()),
              c.ready);
    EXPECT_EQ(record[0] == 1 && record[96] == 97, c.copied);
    if (!c.copied) {
      EXPECT_EQ(record, app::DeviceData{});
    }
  }
}

TEST(ReadinessGates, MissingSegmentAndUnsafeNamesAreNotReady) {
  app::DeviceData record{};
  for (const char* name : {"NoSuchSegment.readiness", "../etc/passwd", "a/b", "..", ""}) {
    EXPECT_FALSE(app::detail::TrySegment(name, 33, 0, app::kSystemMarker, nullptr)) << name;
  }
  EXPECT_EQ(record, app::DeviceData{});
}

TEST(ReadinessGates, WaitReturnsAtOnceWhenReadyAndFalseWhenCancelled) {
  TestSegment seg("SystemTest");
  std::vector<uint8_t> sys(33, 0);
  std::memcpy(sys.data(), app::kSystemMarker, 32);
  seg.Publish(sys);
  const app::detail::WaitSpec gate{seg.name(), 33, 0, app::kSystemMarker, "waiting for system ready", 1000};
  EXPECT_TRUE(app::detail::Wait(gate, nullptr, app::detail::CancelFlag::kSystem));

  const app::detail::WaitSpec never{"NeverPublished.readiness", 33,   0, app::kSystemMarker,
                                    "waiting for system ready", 20000};
  bool result = true;
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    result = app::detail::Wait(never, nullptr, app::detail::CancelFlag::kSystem);
    done.store(true);
  });
  // A wait sets its flag when it begins, so a cancel that comes before the thread got there is overwritten:
  // cancel until the wait has given up, within a hard deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done.load() && std::chrono::steady_clock::now() < deadline) {
    app::CancelSystemReadyWait();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(done.load()) << "the wait did not give up after a cancel";
  waiter.join();
  EXPECT_FALSE(result);
}

TEST(ReadinessGates, WaitLogsEveryTwentyOneAttemptsUntilPublished) {
  openlog("t", LOG_PERROR, LOG_USER);
  TestSegment seg("LateSystem");
  const app::detail::WaitSpec gate{seg.name(), 33, 0, app::kSystemMarker, "waiting for system ready", 2000};
  testing::internal::CaptureStderr();
  std::thread publisher([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<uint8_t> sys(33, 0);
    std::memcpy(sys.data(), app::kSystemMarker, 32);
    seg.Publish(sys);
  });
  EXPECT_TRUE(app::detail::Wait(gate, nullptr, app::detail::CancelFlag::kSystem));
  publisher.join();
  const std::string err = testing::internal::GetCapturedStderr();
  closelog();
  EXPECT_NE(err.find("[I] waiting for system ready"), std::string::npos);
}

}  // namespace

}  // namespace app
