// The chunk handler on a real bus: mosquitto with the device's generated accounts in a private network
// namespace (tests/support/bus_box.h), the handler's bus client connected as "Updater", and a sender
// connected as the panel API, which sends each chunk and waits for its reply, as the panel API process does.

#include <gtest/gtest.h>
#include <syslog.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bus/bus_client.h"
#include "bus/local_accounts.h"
#include "bus/topic_catalogue.h"
#include "tests/support/broker_test.h"
#include "tests/support/update_test_support.h"
#include "updater/updater_handler.h"
#include "util/crc32.h"

namespace updater {

namespace {

// The sender's side: the replies and status texts it receives.
class Sender : public bus::TopicHandler {
 public:
  Sender() {
    topics_.insert(bus::topic::kUpdaterCameraChunkResponse);
    topics_.insert(bus::topic::kUpdaterCameraStatus);
  }
  bool OnMessage(const char* topic, const uint8_t* payload, int32_t length) override {
    std::lock_guard<std::mutex> guard(lock_);
    (topic == std::string(bus::topic::kUpdaterCameraStatus) ? statuses_ : replies_)
        .emplace_back(payload, payload + length);
    changed_.notify_all();
    return true;
  }
  void OnConnected() override {
    std::lock_guard<std::mutex> guard(lock_);
    connected_ = true;
    changed_.notify_all();
  }
  // Waits (hard deadline) until `pred` holds under the lock.
  template <typename Pred>
  bool WaitFor(Pred pred, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, limit, [&] { return pred(); });
  }

  std::mutex lock_;
  std::condition_variable changed_;
  bool connected_ = false;
  std::vector<std::vector<uint8_t>> replies_, statuses_;
};

class HandlerOnBroker : public testsupport::BrokerTest {
 protected:
  HandlerOnBroker() : BrokerTest("log_type debug") {}
  void SetUp() override {
    BrokerTest::SetUp();
    if (!Ready())
      return;
    openlog("updater_handler_broker_test", LOG_PERROR, LOG_USER);
  }
  void TearDown() override { closelog(); }
};

TEST_F(HandlerOnBroker, WholeUpdateIsAcknowledgedAndEndsWithSuccess) {
  updtest::Panel panel;
  bus::BusClient device;
  UpdaterHandler handler(&device, nullptr, panel.Config());
  device.Connect("Updater");

  Sender sender;
  bus::BusClient senderBus;
  senderBus.AddHandler(&sender);
  senderBus.Connect(bus::account::kPanelApi.name);
  ASSERT_TRUE(sender.WaitFor([&] { return sender.connected_; })) << broker_.Log();

  auto img = updtest::MakeImage(21);
  img.resize(4 * 65536);
  updtest::SetImageCrc(img);
  // The device's subscriptions are in force once the broker has acknowledged them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (broker_.CountInLog("Sending SUBACK to Updater") == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GT(broker_.CountInLog("Sending SUBACK to Updater"), 0) << broker_.Log();

  for (uint32_t i = 0; i < 4; ++i) {
    const auto m = updtest::MakeChunk(img.data() + i * 65536ull, i, updtest::LastIf(i == 3));
    senderBus.PublishRaw(bus::topic::kUpdaterCameraChunkPut, m.data(), static_cast<int32_t>(m.size()));
    if (i < 3) {
      ASSERT_TRUE(sender.WaitFor([&] { return sender.replies_.size() == i + 1; })) << i;
    }
  }
  ASSERT_TRUE(sender.WaitFor([&] { return !sender.statuses_.empty(); }));

  std::lock_guard<std::mutex> guard(sender.lock_);
  EXPECT_EQ(std::string(sender.statuses_[0].begin(), sender.statuses_[0].end()), "Success");
  // Each reply is the CRC-32 of its block's data, little-endian; the last chunk got none.
  ASSERT_EQ(sender.replies_.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t want = crc32(0, img.data() + i * 65536ull, 65536);
    EXPECT_EQ(util::ReadU32Le(sender.replies_[i], 0), want) << i;
  }
  EXPECT_EQ(sender.statuses_.size(), 1u);  // the device did not answer its own status
}

}  // namespace

}  // namespace updater
