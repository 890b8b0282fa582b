#include "tools/common/bus_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/bus_box.h"

namespace {

using tools::BusSession;
using OpenResult = BusSession::OpenResult;
using SubscribeResult = BusSession::SubscribeResult;

constexpr auto kWait = std::chrono::seconds(20);
constexpr const char* kTopic = "device/bus_session_test";

class BusSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!bus_box::Enter().empty())
      GTEST_SKIP() << "no private bus: " << bus_box::Enter();
    ASSERT_TRUE(bus_box::WriteSecret());
    ASSERT_EQ(broker_.Start(), "");
  }
  bus_box::Broker broker_;
};

TEST_F(BusSessionTest, CarriesMessagesBothWaysAndReportsTheLoss) {
  std::vector<std::string> received;  // guarded by the listener's mutex
  BusSession listener([&](const platform::MqttMessage& m) {
    received.emplace_back(static_cast<const char*>(m.payload), static_cast<size_t>(m.payloadLength));
  });
  BusSession sender;
  ASSERT_EQ(listener.Open("PanelApp", kWait), OpenResult::kConnected);
  ASSERT_EQ(listener.Subscribe({kTopic}, kWait), SubscribeResult::kConfirmed);
  ASSERT_EQ(sender.Open("PanelApi", kWait), OpenResult::kConnected);

  const std::string payload("one\0two", 7);
  ASSERT_NE(platform::MqttPublishRaw(sender.Descriptor(), 1, 0, kTopic, payload.data(), 7), 0);
  {
    std::unique_lock<std::mutex> lock(listener.Mutex());
    ASSERT_TRUE(listener.Changed().wait_for(lock, kWait, [&] { return !received.empty(); }));
    EXPECT_EQ(received, std::vector<std::string>{payload});
  }
  {
    std::unique_lock<std::mutex> lock(sender.Mutex());
    EXPECT_TRUE(sender.Changed().wait_for(lock, kWait, [&] { return sender.Published() == 1; }));
  }

  broker_.Stop();
  {
    std::unique_lock<std::mutex> lock(listener.Mutex());
    ASSERT_TRUE(listener.Changed().wait_for(lock, kWait, [&] { return listener.Failure().has_value(); }));
    EXPECT_EQ(*listener.Failure(), platform::kMqttFailureLost);
    EXPECT_FALSE(listener.Connected());
  }

  // After Close the same session connects again, with its state forgotten and its messages kept.
  listener.Close();
  ASSERT_EQ(broker_.Start(), "");
  ASSERT_EQ(listener.Open("PanelApp", kWait), OpenResult::kConnected);
  std::lock_guard<std::mutex> lock(listener.Mutex());
  EXPECT_FALSE(listener.Failure().has_value());
  EXPECT_EQ(listener.Subscriptions(), 0);
  EXPECT_EQ(received.size(), 1u);
}

TEST_F(BusSessionTest, OpenAndSubscribeSayWhyTheyFailed) {
  BusSession session;
  EXPECT_EQ(session.Open("Nobody", kWait), OpenResult::kNoAccount);
  // Nothing is asked for without a connection.
  EXPECT_EQ(session.Subscribe({kTopic}, kWait), SubscribeResult::kNotSent);

  broker_.Stop();
  ASSERT_EQ(session.Open("PanelApi", kWait), OpenResult::kFailed);
  std::lock_guard<std::mutex> lock(session.Mutex());
  EXPECT_EQ(session.Failure(), platform::kMqttFailureNoConnection);
}

}  // namespace
