// The MQTT binding against a real mosquitto in a private network namespace (tests/support/bus_box.h).

#include "platform/mqtt_client.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bus/local_accounts.h"
#include "tests/support/broker_test.h"

namespace platform {

namespace {

using std::chrono_literals::operator""s;
using std::chrono_literals::operator""ms;
using std::chrono_literals::operator""us;
constexpr auto kDeadline = 20s;

// What one client's callbacks saw, in order.
struct Recorder {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> events;  // "1", "2:<code>", "3", "4:<code>", "5", "6"
  std::vector<std::pair<std::string, std::string>> messages;
  std::vector<bool> retained;  // of each message
  std::atomic<bool> closed{false};
  std::atomic<int> afterClose{0};
  std::function<void(MqttClientDescriptor*)> onConnected;
  std::string threadName;  // of the thread callback 1 ran on

  void Add(MqttClientDescriptor* d, const std::string& event) {
    if (closed.load())
      afterClose.fetch_add(1);
    std::lock_guard<std::mutex> guard(lock);
    events.push_back(event);
    changed.notify_all();
    (void)d;
  }
  bool WaitFor(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, kDeadline, done);
  }
  int Count(const std::string& prefix) {
    std::lock_guard<std::mutex> guard(lock);
    return CountLocked(prefix);
  }
  int CountLocked(const std::string& prefix) const {
    int n = 0;
    for (const std::string& e : events)
      n += e.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
};

Recorder& Of(MqttClientDescriptor* d) {
  return *static_cast<Recorder*>(d->owner);
}
void Cb1(MqttClientDescriptor* d, int) {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  {
    std::lock_guard<std::mutex> guard(Of(d).lock);
    Of(d).threadName = name;
  }
  Of(d).Add(d, "1");
}
void Cb2(MqttClientDescriptor* d, int code) {
  Of(d).Add(d, "2:" + std::to_string(code));
}
void Cb3(MqttClientDescriptor* d, int) {
  if (Of(d).onConnected)
    Of(d).onConnected(d);
  Of(d).Add(d, "3");
}
void Cb4(MqttClientDescriptor* d, int code) {
  Of(d).Add(d, "4:" + std::to_string(code));
}
void Cb5(MqttClientDescriptor* d, int) {
  Of(d).Add(d, "5");
}
void Cb6(MqttClientDescriptor* d, int) {
  Of(d).Add(d, "6");
}
void Cb7(MqttClientDescriptor* d, const MqttMessage* m) {
  Recorder& r = Of(d);
  if (r.closed.load())
    r.afterClose.fetch_add(1);
  std::lock_guard<std::mutex> guard(r.lock);
  r.messages.emplace_back(m->topic, std::string(static_cast<const char*>(m->payload), m->payloadLength));
  r.retained.push_back(m->retained);
  r.changed.notify_all();
}

class MqttClientTest : public testsupport::BrokerTest {
 protected:
  // Starts a client for `r` logged in as `name` (with `password` instead of the derived one when given).
  void Open(MqttClientDescriptor* d, Recorder* r, const char* name, const char* password = nullptr) {
    d->owner = r;
    char user[kMqttCredentialSize] = {};
    char derived[kMqttCredentialSize] = {};
    ASSERT_EQ(BuildMqttLocalAccountCredentials(name, bus::account::kSuffix, user, derived), 1);
    ASSERT_EQ(InitMqttClient(d, "localhost", 1883, name, user, password ? password : derived, Cb1, Cb2, Cb3,
                             Cb4, Cb5, Cb6, Cb7),
              1);
  }
  void Connect(MqttClientDescriptor* d, Recorder* r, const char* name) {
    Open(d, r, name);
    std::string outcome;
    ASSERT_TRUE(r->WaitFor([&] {
      if (r->events.size() < 2)
        return false;
      outcome = r->events[1];
      return true;
    }));
    ASSERT_EQ(outcome, "3");
  }
  void Subscribe(MqttClientDescriptor* d, Recorder* r, std::vector<const char*> topics) {
    int before = r->Count("5");
    ASSERT_EQ(MqttSubscribe(d, 0, static_cast<int>(topics.size()), topics.data()), 1);
    ASSERT_TRUE(r->WaitFor([&] {
      int n = 0;
      for (const std::string& e : r->events)
        n += e == "5" ? 1 : 0;
      return n > before;
    }));
  }
};

TEST_F(MqttClientTest, PayloadsPassByteExact) {
  MqttClientDescriptor d;
  Recorder r;
  Connect(&d, &r, "Updater");
  EXPECT_EQ(r.threadName, "mqtt-client") << "the network thread, by its name";
  Subscribe(&d, &r, {"updater/camera/chunk/response", "updater/camera/status"});

  std::vector<std::string> sent;
  for (int size : {0, 1, 65543, 65544}) {
    std::string bytes(size, '\0');
    for (int i = 0; i < size; ++i)
      bytes[i] = static_cast<char>((i * 7 + size) & 0xFF);
    sent.push_back(bytes);
    ASSERT_EQ(MqttPublishRaw(&d, 0, 0, "updater/camera/chunk/response", bytes.data(), size), 1);
  }
  int mid = 0;
  ASSERT_EQ(MqttPublish(&d, 1, &mid, "updater/camera/status", "Error: \xC3\xA9 text"), 1);
  EXPECT_NE(mid, 0);

  ASSERT_TRUE(r.WaitFor([&] { return r.messages.size() == sent.size() + 1; }));
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(r.messages[i].first, "updater/camera/chunk/response");
    EXPECT_TRUE(r.messages[i].second == sent[i]) << "payload of " << sent[i].size() << " bytes differs";
  }
  EXPECT_EQ(r.messages.back(),
            std::make_pair(std::string("updater/camera/status"), std::string("Error: \xC3\xA9 text")));
  EXPECT_TRUE(r.WaitFor([&] { return r.CountLocked("6") == 5; })) << "every publish completes";
  EXPECT_EQ(CloseMqttClient(&d), 1);
}

// A message kept by the broker is marked when it is replayed to a new subscription, not when it reaches a
// subscription made before it was published.
TEST_F(MqttClientTest, RetainedMessagesAreMarkedWhenReplayed) {
  MqttClientDescriptor d;
  Recorder r;
  Connect(&d, &r, "Updater");
  const char* topic = "updater/camera/chunk/put";
  ASSERT_EQ(MqttPublishRaw(&d, 1, 1, topic, "kept", 4), 1);
  Subscribe(&d, &r, {topic});
  ASSERT_TRUE(r.WaitFor([&] { return r.messages.size() == 1; }));
  EXPECT_EQ(r.messages[0].second, "kept");
  EXPECT_TRUE(r.retained[0]);
  ASSERT_EQ(MqttPublishRaw(&d, 1, 1, topic, "again", 5), 1);
  ASSERT_EQ(MqttPublishRaw(&d, 0, 0, topic, "live", 4), 1);
  ASSERT_TRUE(r.WaitFor([&] { return r.messages.size() == 3; }));
  EXPECT_EQ(r.retained, (std::vector<bool>{true, false, false}));
  ASSERT_EQ(MqttPublishRaw(&d, 1, 1, topic, "", 0), 1);  // clears it at the broker
  EXPECT_EQ(CloseMqttClient(&d), 1);
}

TEST_F(MqttClientTest, WrongPasswordIsRefusedAndTheClientStaysUntilClosed) {
  MqttClientDescriptor d;
  Recorder r;
  Open(&d, &r, "Updater", "not-the-password");
  ASSERT_TRUE(r.WaitFor([&] { return r.CountLocked("4:") == 1; }));
  EXPECT_EQ(r.Count("3"), 0);
  EXPECT_EQ(r.Count("2:"), 0) << "a login that never succeeded is not a disconnection";
  std::string failure = r.events.back();
  EXPECT_TRUE(failure == "4:" + std::to_string(kMqttFailureBadLogin) ||
              failure == "4:" + std::to_string(kMqttFailureNotAuthorised))
      << failure;
  EXPECT_EQ(MqttClientExists(&d), 1);
  EXPECT_EQ(CloseMqttClient(&d), 1);
  EXPECT_EQ(MqttClientExists(&d), 0);
  EXPECT_EQ(CloseMqttClient(&d), 0);
}

TEST_F(MqttClientTest, FailedAttemptAndLostConnectionEndWithCallback4) {
  broker_.Stop();
  MqttClientDescriptor refused;
  Recorder r1;
  Open(&refused, &r1, "Updater");
  ASSERT_TRUE(r1.WaitFor([&] { return r1.CountLocked("4:") == 1; }));
  EXPECT_EQ(r1.events, (std::vector<std::string>{"1", "4:" + std::to_string(kMqttFailureNoConnection)}));
  CloseMqttClient(&refused);

  ASSERT_EQ(broker_.Start(), "");
  MqttClientDescriptor lost;
  Recorder r2;
  Connect(&lost, &r2, "Updater");
  broker_.Stop();
  ASSERT_TRUE(r2.WaitFor([&] { return r2.CountLocked("4:") == 1; }));
  std::string code = std::to_string(kMqttFailureLost);
  EXPECT_EQ(r2.events, (std::vector<std::string>{"1", "3", "2:" + code, "4:" + code}));
  EXPECT_EQ(MqttClientExists(&lost), 1);
  EXPECT_EQ(InitMqttClient(&lost, "localhost", 1883, "Updater", "", "", Cb1, Cb2, Cb3, Cb4, Cb5, Cb6, Cb7), 0)
      << "one client per descriptor";
  CloseMqttClient(&lost);
}

// Messages keep arriving while the client is closed; not one callback may run after CloseMqttClient returns.
TEST_F(MqttClientTest, NoCallbackRunsAfterClose) {
  MqttClientDescriptor sender;
  Recorder senderLog;
  Connect(&sender, &senderLog, "Updater");
  std::atomic<bool> sending{true};
  struct Joiner {
    std::atomic<bool>& flag;
    std::thread thread;
    ~Joiner() {
      flag.store(false);
      if (thread.joinable())
        thread.join();
    }
  } flood{sending, std::thread([&] {
            char payload[512] = {};
            while (sending.load()) {
              MqttPublishRaw(&sender, 0, 0, "updater/camera/chunk/response", payload, sizeof payload);
              std::this_thread::sleep_for(100us);
            }
          })};

  for (int round = 0; round < 5; ++round) {
    MqttClientDescriptor d;
    Recorder r;
    Connect(&d, &r, "Updater");
    Subscribe(&d, &r, {"updater/camera/chunk/response"});
    ASSERT_TRUE(r.WaitFor([&] { return r.messages.size() >= 10; })) << broker_.Log();
    ASSERT_EQ(CloseMqttClient(&d), 1);
    r.closed.store(true);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(r.afterClose.load(), 0) << "round " << round;
  }
  sending.store(false);
  flood.thread.join();
  CloseMqttClient(&sender);
}

TEST_F(MqttClientTest, CloseFromTheClientsOwnCallbackIsRefused) {
  MqttClientDescriptor d;
  Recorder r;
  std::atomic<int> result{-1};
  r.onConnected = [&](MqttClientDescriptor* self) { result.store(CloseMqttClient(self)); };
  Connect(&d, &r, "Updater");
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(MqttClientExists(&d), 1);
  EXPECT_EQ(CloseMqttClient(&d), 1);
}

}  // namespace

}  // namespace platform
