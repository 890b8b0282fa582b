// The bus client against a real mosquitto in a private network namespace (tests/support/bus_box.h).

#include "bus/bus_client.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bus/topic_catalogue.h"
#include "bus/topic_handler.h"
#include "platform/mqtt_credentials.h"
#include "tests/support/broker_test.h"
#include "tests/support/bus_box.h"
#include "tests/support/manual_one_shot.h"

namespace bus {

namespace {

using std::chrono_literals::operator""s;
using std::chrono_literals::operator""ms;
using std::chrono_literals::operator""us;
using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = 20s;

// Shared by every handler of a test, so that the order of calls across handlers shows.
struct Journal {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> calls;  // "<handler>:<topic>:<payload>", "<handler>:connected", ...

  void Add(const std::string& call) {
    std::lock_guard<std::mutex> guard(lock);
    calls.push_back(call);
    changed.notify_all();
  }
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = kDeadline) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, limit, done);
  }
  int CountLocked(const std::string& call) const {
    int n = 0;
    for (const std::string& c : calls)
      n += c == call ? 1 : 0;
    return n;
  }
  int Count(const std::string& call) {
    std::lock_guard<std::mutex> guard(lock);
    return CountLocked(call);
  }
};

class Recorder : public TopicHandler {
 public:
  Recorder(std::string name, Journal* journal, std::vector<const char*> topics)
      : name_(std::move(name)), journal_(journal) {
    for (const char* t : topics)
      topics_.insert(t);
  }
  bool OnMessage(const char* topic, const uint8_t* payload, int32_t length) override {
    if (onMessage)
      onMessage();
    journal_->Add(name_ + ":" + topic + ":" + std::string(reinterpret_cast<const char*>(payload), length));
    return true;
  }
  void OnConnected() override { journal_->Add(name_ + ":connected"); }
  void OnDisconnected() override { journal_->Add(name_ + ":disconnected"); }

  std::function<void()> onMessage;

 private:
  std::string name_;
  Journal* journal_;
};

// The topic lists of the SUBSCRIBE packets the broker received from the account's clients, in order.
std::vector<std::vector<std::string>> SubscribePackets(const std::string& log, const std::string& account) {
  std::vector<std::vector<std::string>> packets;
  std::istringstream lines(log);
  std::string line;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (line.find("Received SUBSCRIBE from " + account + "-") != std::string::npos) {
      packets.emplace_back();
      inside = true;
    } else if (inside && line.find(": \t") != std::string::npos) {
      std::string topic = line.substr(line.find(": \t") + 3);
      packets.back().push_back(topic.substr(0, topic.find(" (QoS")));
    } else {
      inside = false;
    }
  }
  return packets;
}

int Occurrences(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++n;
  return n;
}

// The bus client's reconnect timer, fired by hand. Each time it is armed (from whichever thread: the MQTT
// thread arms it after a failure) it notes "timer:<interval>" in the journal, so a test waits for that
// before it fires; the journal's lock orders the arming before the test's Fire. Fire runs the reconnection on
// the test's thread, which must then hold no lock a bus callback takes (the journal's): a reconnection closes
// the failed client, waiting for its callbacks to finish.
class HandTimers {
 public:
  explicit HandTimers(Journal* journal) : journal_(journal) {}

  timer::OneShotFactory Factory() {
    return [this](uint32_t intervalMs, timer::OneShot::Callback callback, void* argument) {
      std::unique_ptr<timer::OneShot> made = manual_.Factory()(intervalMs, callback, argument);
      return std::unique_ptr<timer::OneShot>(
          std::make_unique<Noted>(std::move(made), &manual_.At(manual_.Count() - 1), this));
    };
  }

  // Expires the reconnect timer now; false when it was not armed. IsArmed reads the timer without a lock:
  // only while no MQTT thread may arm it (none runs, or its arming was seen in the journal).
  bool Fire() { return manual_.At(0).Fire(); }
  bool IsArmed() { return manual_.At(0).IsRunning(); }

  // When set, a timer still armed when the bus client ends it expires right then, on the destroying thread:
  // a real timer whose expiry came just as the client was being destroyed, which the destructor waits for.
  bool expireAtEnd = false;

 private:
  class Noted : public timer::OneShot {
   public:
    Noted(std::unique_ptr<timer::OneShot> inner, testsupport::ManualOneShot* manual, HandTimers* owner)
        : inner_(std::move(inner)), manual_(manual), owner_(owner) {}
    ~Noted() override {
      if (owner_->expireAtEnd)
        manual_->Fire();
    }
    void Start() override {
      inner_->Start();
      owner_->journal_->Add("timer:" + std::to_string(manual_->Interval()));
    }
    void SetInterval(uint32_t ms) override { inner_->SetInterval(ms); }

   private:
    std::unique_ptr<timer::OneShot> inner_;
    testsupport::ManualOneShot* manual_;
    HandTimers* owner_;
  };

  testsupport::ManualTimers manual_;
  Journal* journal_;
};

const std::vector<const char*> kUpdaterTopics = {topic::kUpdaterCameraChunkPut,
                                                 topic::kUpdaterCameraChunkResponse,
                                                 topic::kUpdaterCameraStatus, topic::kSettingsSyslogGet};

class BusClientTest : public testsupport::BrokerTest {
 protected:
  BusClientTest() : BrokerTest("log_type debug\nconnection_messages true") {}
  void SetUp() override {
    BrokerTest::SetUp();
    if (!Ready())
      return;
    openlog("bus_client_test", LOG_PERROR, LOG_USER);
  }
  void TearDown() override { closelog(); }

  // Publishes a probe on the status topic through `client` and waits until `handler` has it: the client's
  // subscriptions are then in force at the broker.
  void WaitSubscribed(BusClient& client, const std::string& handler, const std::string& probe = "probe") {
    // Sent again until it arrives: while the client is still connecting a publish is dropped.
    std::string call = handler + ":" + topic::kUpdaterCameraStatus + ":" + probe;
    auto until = Clock::now() + kDeadline;
    do {
      client.Publish(topic::kUpdaterCameraStatus, probe.c_str());
    } while (!journal_.WaitFor([&] { return journal_.CountLocked(call) >= 1; }, 100ms) &&
             Clock::now() < until);
    ASSERT_GE(journal_.Count(call), 1) << broker_.Log();
  }

  Journal journal_;
};

TEST_F(BusClientTest, SubscribesEachTopicOnceInOneCallAndDispatchesByTopic) {
  Recorder updater("U", &journal_, kUpdaterTopics);
  Recorder other("S", &journal_, {topic::kUpdaterCameraStatus, topic::kSettingsSipGet, nullptr});
  BusClient client;
  client.AddHandler(&updater);
  client.AddHandler(&other);
  client.AddHandler(&other);
  client.Connect("Updater");
  ASSERT_TRUE(journal_.WaitFor([&] { return journal_.CountLocked("S:connected") == 1; }));
  WaitSubscribed(client, "U");

  std::vector<std::vector<std::string>> packets = SubscribePackets(broker_.Log(), "Updater");
  ASSERT_EQ(packets.size(), 1u) << broker_.Log();
  std::vector<std::string> subscribed = packets[0];
  std::sort(subscribed.begin(), subscribed.end());
  EXPECT_EQ(subscribed,
            (std::vector<std::string>{"settings/sip/get", "settings/syslog/get", "updater/camera/chunk/put",
                                      "updater/camera/chunk/response", "updater/camera/status"}));

  // A status message reaches both handlers, in registry (pointer) order; the syslog settings only the
  // updater's.
  ASSERT_EQ(bus_box::Busctl("pub --as SystemConfigurator settings/syslog/get --text '{\"level\":6}'"), 0);
  client.Publish(topic::kUpdaterCameraStatus, "Success");
  // Both handlers are called in turn on the library's thread: wait for the second one too.
  ASSERT_TRUE(journal_.WaitFor([&] {
    return journal_.CountLocked("S:updater/camera/status:Success") == 1 &&
           journal_.CountLocked("U:updater/camera/status:Success") == 1;
  }));
  std::lock_guard<std::mutex> guard(journal_.lock);
  std::vector<std::string> tail;
  for (const std::string& call : journal_.calls) {
    if (call.find(":probe") == std::string::npos && call.find(":connected") == std::string::npos)
      tail.push_back(call);
  }
  std::string first = &updater < static_cast<TopicHandler*>(&other) ? "U" : "S";
  std::string second = first == "U" ? "S" : "U";
  EXPECT_EQ(tail, (std::vector<std::string>{"U:settings/syslog/get:{\"level\":6}",
                                            first + ":updater/camera/status:Success",
                                            second + ":updater/camera/status:Success"}));
  EXPECT_EQ(journal_.CountLocked("S:settings/syslog/get:{\"level\":6}"), 0);
}

TEST_F(BusClientTest, TextAndRawPublishesArriveByteExactBothWays) {
  Recorder updater("U", &journal_, kUpdaterTopics);
  BusClient client;
  client.AddHandler(&updater);
  client.Connect("Updater");
  WaitSubscribed(client, "U");

  // Out through the broker and back, and out to another process.
  std::string chunk(65544, '\0');
  for (size_t i = 0; i < chunk.size(); ++i)
    chunk[i] = static_cast<char>((i * 31 + 7) % 251);
  std::string out;
  std::atomic<bool> read{false};
  std::thread reader([&] {
    bus_box::Busctl(
        "sub --as PanelApi --count 1 --timeout 20 --hex updater/camera/chunk/response 2>/dev/null", &out);
    read.store(true);
  });
  std::string expectHex;
  for (unsigned char c : chunk) {
    static const char kHex[] = "0123456789abcdef";
    expectHex += kHex[c >> 4];
    expectHex += kHex[c & 15];
  }
  // Sent until the subscriber, which needs a moment to subscribe, has it.
  while (!read.load()) {
    client.PublishRaw(topic::kUpdaterCameraChunkResponse, reinterpret_cast<const uint8_t*>(chunk.data()),
                      static_cast<int32_t>(chunk.size()));
    std::this_thread::sleep_for(200ms);
  }
  reader.join();
  EXPECT_EQ(out.size(), expectHex.size() + 1);
  EXPECT_TRUE(out.compare(0, expectHex.size(), expectHex) == 0) << "65544 bytes out to another process";
  EXPECT_GE(journal_.Count("U:updater/camera/chunk/response:" + chunk), 1) << "65544 bytes back";

  // In from another process: a chunk file published by the panel API account.
  std::string file = bus_box::Scratch() + "/chunk.bin";
  std::string incoming = chunk;
  incoming[0] = '\x5A';
  incoming[65543] = '\xA5';
  std::ofstream(file, std::ios::binary) << incoming;
  ASSERT_EQ(bus_box::Busctl("pub --as PanelApi updater/camera/chunk/put --file " + file), 0);
  std::string call = "U:updater/camera/chunk/put:" + incoming;
  EXPECT_TRUE(journal_.WaitFor([&] { return journal_.CountLocked(call) == 1; }));

  // Texts and the empty payload.
  client.Publish(topic::kUpdaterCameraStatus, "Error: a text with \xC3\xA9");
  client.PublishRaw(topic::kUpdaterCameraChunkResponse, nullptr, 0);
  EXPECT_TRUE(
      journal_.WaitFor([&] { return journal_.CountLocked("U:updater/camera/chunk/response:") == 1; }));
  EXPECT_EQ(journal_.Count("U:updater/camera/status:Error: a text with \xC3\xA9"), 1);
}

TEST_F(BusClientTest, ReconnectsAfterBrokerRestartAndSubscribesAgain) {
  Recorder updater("U", &journal_, kUpdaterTopics);
  testing::internal::CaptureStderr();
  std::string lines;
  {
    BusClient client;
    client.AddHandler(&updater);
    client.Connect("Updater");
    WaitSubscribed(client, "U");

    broker_.Stop();
    ASSERT_TRUE(journal_.WaitFor([&] { return journal_.CountLocked("U:disconnected") == 1; }));
    auto lost = Clock::now();
    ASSERT_EQ(broker_.Start(), "");
    ASSERT_TRUE(journal_.WaitFor([&] { return journal_.CountLocked("U:connected") == 2; }));
    auto back = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lost);
    // 500 ms until the stale client is closed, then 4000 ms until the new attempt.
    EXPECT_GE(back.count(), 4400);
    WaitSubscribed(client, "U", "after the restart");
  }
  lines = testing::internal::GetCapturedStderr();

  std::vector<std::vector<std::string>> packets = SubscribePackets(broker_.Log(), "Updater");
  ASSERT_EQ(packets.size(), 2u) << broker_.Log();
  EXPECT_EQ(packets[0], packets[1]);
  EXPECT_EQ(packets[1].size(), 4u);
  EXPECT_EQ(Occurrences(lines, "[I] OnConnect\n"), 2) << lines;
  EXPECT_EQ(Occurrences(lines, "[I] Reconnect to mqtt\n"), 2) << lines;
}

TEST_F(BusClientTest, ConnectWithAnEmptyNameMakesNoAttempt) {
  HandTimers timers(&journal_);
  testing::internal::CaptureStderr();
  {
    BusClient client(timers.Factory());
    client.Connect("");
    EXPECT_FALSE(timers.Fire()) << "no round was scheduled";
    std::this_thread::sleep_for(300ms);  // room for a connection that should not come
  }
  std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_EQ(broker_.CountInLog("New client connected"), 0);
  EXPECT_EQ(Occurrences(lines, "Reconnect to mqtt"), 0) << lines;
  EXPECT_EQ(journal_.Count("timer:500"), 0);
}

// A lost connection, one round by hand: the stale client is closed and the attempt scheduled 4000 ms later;
// the next expiry connects and subscribes again.
TEST_F(BusClientTest, ReconnectionRoundsByHandCloseTheStaleClientFirst) {
  HandTimers timers(&journal_);
  Recorder updater("U", &journal_, kUpdaterTopics);
  testing::internal::CaptureStderr();
  {
    BusClient client(timers.Factory());
    client.AddHandler(&updater);
    client.Connect("Updater");
    WaitSubscribed(client, "U");
    EXPECT_EQ(journal_.Count("timer:500"), 0);  // seen in the journal: the MQTT thread would arm it

    broker_.Stop();
    ASSERT_TRUE(journal_.WaitFor([&] { return journal_.CountLocked("timer:500") == 1; }));
    EXPECT_EQ(journal_.Count("U:disconnected"), 1);
    ASSERT_EQ(broker_.Start(), "");
    int before = broker_.CountInLog("New client connected");

    ASSERT_TRUE(timers.Fire());  // closes the stale client, no attempt yet
    EXPECT_EQ(journal_.Count("timer:4000"), 1);
    EXPECT_TRUE(timers.IsArmed());
    EXPECT_EQ(broker_.CountInLog("New client connected"), before);

    ASSERT_TRUE(timers.Fire());  // the attempt
    ASSERT_TRUE(journal_.WaitFor([&] { return journal_.CountLocked("U:connected") == 2; }));
    WaitSubscribed(client, "U", "after the restart");
    EXPECT_EQ(journal_.Count("timer:500"), 1) << "not armed again once connected";
  }
  std::string lines = testing::internal::GetCapturedStderr();
  std::vector<std::vector<std::string>> packets = SubscribePackets(broker_.Log(), "Updater");
  ASSERT_EQ(packets.size(), 2u) << broker_.Log();
  EXPECT_EQ(packets[0], packets[1]);
  EXPECT_EQ(Occurrences(lines, "[I] Reconnect to mqtt\n"), 2) << lines;
  EXPECT_EQ(journal_.Count("timer:500"), 1);
  EXPECT_EQ(journal_.Count("timer:4000"), 1);
}

// Destroyed while a reconnection is scheduled: no further attempt, whether the timer is simply ended or its
// expiry comes while the client is being destroyed (the round then logs but makes no attempt).
TEST_F(BusClientTest, DestroyedWhileAReconnectionIsScheduledMakesNoFurtherAttempt) {
  struct Case {
    const char* name;
    bool expireAtEnd;
    int reconnectLines;
  };
  for (const Case& c : {Case{"ended", false, 0}, Case{"expiring during destruction", true, 1}}) {
    SCOPED_TRACE(c.name);
    Journal journal;
    HandTimers timers(&journal);
    Recorder updater("U", &journal, kUpdaterTopics);
    testing::internal::CaptureStderr();
    auto client = std::make_unique<BusClient>(timers.Factory());
    client->AddHandler(&updater);
    client->Connect("Updater");
    ASSERT_TRUE(journal.WaitFor([&] { return journal.CountLocked("U:connected") == 1; }));
    broker_.Stop();
    ASSERT_TRUE(journal.WaitFor([&] { return journal.CountLocked("timer:500") == 1; }));
    ASSERT_EQ(broker_.Start(), "");  // an attempt would now be taken
    int before = broker_.CountInLog("New client connected");
    timers.expireAtEnd = c.expireAtEnd;
    client.reset();
    std::string lines = testing::internal::GetCapturedStderr();

    std::this_thread::sleep_for(1s);  // room for an attempt that should not come
    EXPECT_EQ(broker_.CountInLog("New client connected"), before) << broker_.Log();
    EXPECT_EQ(journal.Count("U:connected"), 1);
    EXPECT_EQ(Occurrences(lines, "Reconnect to mqtt"), c.reconnectLines) << lines;
  }
}

// Without a readable credential no login can be made: each round re-arms the 500 ms timer and logs its line,
// with no attempt at the broker, and the first round alone says which file is missing; once the credential
// is provisioned the next round connects.
TEST_F(BusClientTest, RetriesEvery500MsUntilTheCredentialIsThere) {
  const std::string credential = bus_box::CredentialPath("Updater");
  ASSERT_EQ(unlink(credential.c_str()), 0);
  HandTimers timers(&journal_);
  Recorder updater("U", &journal_, kUpdaterTopics);
  testing::internal::CaptureStderr();
  BusClient client(timers.Factory());
  client.AddHandler(&updater);
  client.Connect("Updater");
  EXPECT_EQ(journal_.Count("timer:500"), 1);
  for (int round = 0; round < 3; ++round)
    ASSERT_TRUE(timers.Fire());
  EXPECT_EQ(journal_.Count("timer:500"), 4) << "every round arms the next one, 500 ms later";
  EXPECT_EQ(broker_.CountInLog("New client connected"), 0);
  // A new credential for the account: the broker must read the new password file.
  bus_box::Broker fresh("log_type debug\nconnection_messages true");
  broker_.Stop();
  ASSERT_EQ(fresh.Start(), "");
  ASSERT_TRUE(timers.Fire());
  EXPECT_TRUE(journal_.WaitFor([&] { return journal_.CountLocked("U:connected") == 1; }));
  std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Occurrences(lines, "[I] Reconnect to mqtt\n"), 4) << lines;
  EXPECT_EQ(Occurrences(lines, "[E] BusClient::StartConnection. cannot read the bus credential '" +
                                   credential + "': No such file or directory\n"),
            1)
      << lines;
  EXPECT_EQ(journal_.Count("timer:500"), 4) << "not armed again once connected";
}

// The bus client's own log lines (after the log's "bus_client_test: " ident), in the order written.
std::vector<std::string> LogLines(const std::string& captured) {
  const std::string ident = "bus_client_test: ";
  std::vector<std::string> lines;
  std::istringstream in(captured);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(ident, 0) == 0)
      lines.push_back(line.substr(ident.size()));
  }
  return lines;
}

// The texts the bus client writes to the log, spelled out: other tools and people search the log for them.
TEST_F(BusClientTest, LogLinesAreExactlyTheseTexts) {
  struct Case {
    const char* name;
    std::function<void(BusClient&, HandTimers&, Journal&)> drive;
    std::vector<std::string> lines;
  };
  const Case kCases[] = {
      {"a connection",
       [](BusClient& client, HandTimers&, Journal& journal) {
         client.Connect("Updater");
         ASSERT_TRUE(journal.WaitFor([&] { return journal.CountLocked("U:connected") == 1; }));
       },
       {"[I] OnConnect"}},
      {"a lost connection and the two rounds back",
       [this](BusClient& client, HandTimers& timers, Journal& journal) {
         client.Connect("Updater");
         ASSERT_TRUE(journal.WaitFor([&] { return journal.CountLocked("U:connected") == 1; }));
         broker_.Stop();
         ASSERT_TRUE(journal.WaitFor([&] { return journal.CountLocked("timer:500") == 1; }));
         ASSERT_EQ(broker_.Start(), "");
         ASSERT_TRUE(timers.Fire());
         ASSERT_TRUE(timers.Fire());
         ASSERT_TRUE(journal.WaitFor([&] { return journal.CountLocked("U:connected") == 2; }));
       },
       {"[I] OnConnect", "[E] BusClient::Reconnect. broker connection failed: connection lost",
        "[I] Reconnect to mqtt", "[I] Reconnect to mqtt", "[I] OnConnect"}},
      // Last: it leaves the credential removed.
      {"two rounds without a login",
       [](BusClient& client, HandTimers& timers, Journal&) {
         ASSERT_EQ(unlink(bus_box::CredentialPath("Updater").c_str()), 0);
         client.Connect("Updater");
         ASSERT_TRUE(timers.Fire());
         ASSERT_TRUE(timers.Fire());
       },
       {"[E] BusClient::StartConnection. cannot read the bus credential '" +
            bus_box::CredentialPath("Updater") + "': No such file or directory",
        "[I] Reconnect to mqtt", "[I] Reconnect to mqtt"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Journal journal;
    HandTimers timers(&journal);
    Recorder updater("U", &journal, kUpdaterTopics);
    testing::internal::CaptureStderr();
    {
      BusClient client(timers.Factory());
      client.AddHandler(&updater);
      c.drive(client, timers, journal);
    }
    EXPECT_EQ(LogLines(testing::internal::GetCapturedStderr()), c.lines);
  }
}

// Makes the name "localhost" unknown to this process while it lives: /etc/hosts without it, and the hosts
// looked up in that file only (the box's mount namespace is the test process's own).
class NoLocalhost {
 public:
  NoLocalhost() {
    const std::string hosts = bus_box::Scratch() + "/hosts";
    const std::string nsswitch = bus_box::Scratch() + "/nsswitch.conf";
    std::ofstream(hosts) << "127.0.0.2 elsewhere\n";
    std::ofstream(nsswitch) << "hosts: files\n";
    bound_ = mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0 &&
             mount(nsswitch.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) == 0;
  }
  ~NoLocalhost() {
    umount2("/etc/nsswitch.conf", MNT_DETACH);
    umount2("/etc/hosts", MNT_DETACH);
  }
  bool Bound() const { return bound_; }

 private:
  bool bound_ = false;
};

// Each failure's reason is logged once, beside the unchanged round lines: when the connection first fails,
// again only when the reason changes, and afresh after a connection was made.
TEST_F(BusClientTest, LogsTheReasonOfAFailedConnectionOnceAndWhenItChanges) {
  HandTimers timers(&journal_);
  Recorder updater("U", &journal_, kUpdaterTopics);
  int failures = 0;
  // The next failure, seen as the round it arms; then one reconnection cycle: the stale client closed (the
  // failure's reason logged or not), then the next attempt.
  const auto failed = [&] {
    ++failures;
    ASSERT_TRUE(journal_.WaitFor([&] { return journal_.CountLocked("timer:500") == failures; }));
  };
  const auto cycle = [&] {
    ASSERT_TRUE(timers.Fire());
    ASSERT_TRUE(timers.Fire());
  };
  const auto connected = [&](int n) {
    ASSERT_TRUE(journal_.WaitFor([&] { return journal_.CountLocked("U:connected") == n; }));
  };
  broker_.Stop();
  testing::internal::CaptureStderr();
  {
    BusClient client(timers.Factory());
    client.AddHandler(&updater);
    client.Connect("Updater");
    failed();  // refused
    cycle();
    failed();  // refused again
    {
      NoLocalhost unknown;
      ASSERT_TRUE(unknown.Bound()) << "cannot bind over /etc/hosts";
      cycle();
      failed();  // the name cannot be resolved
      cycle();
      failed();  // again
    }
    ASSERT_EQ(broker_.Start(), "");
    cycle();
    connected(1);
    broker_.Stop();
    ASSERT_EQ(broker_.Start(), "");
    failed();  // lost
    cycle();
    connected(2);
    broker_.Stop();
    ASSERT_EQ(broker_.Start(), "");
    failed();  // lost again after a connection: logged again
    cycle();
    connected(3);
  }
  const std::vector<std::string> lines = LogLines(testing::internal::GetCapturedStderr());
  std::vector<std::string> reasons;
  for (const std::string& line : lines) {
    if (line.rfind("[E] ", 0) == 0)
      reasons.push_back(line);
  }
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[I] Reconnect to mqtt"), 12) << "one a round, as ever";
  const std::string prefix = "[E] BusClient::Reconnect. broker connection failed: ";
  ASSERT_EQ(reasons.size(), 4u) << testing::PrintToString(reasons);
  EXPECT_EQ(reasons[0], prefix + "cannot connect to localhost:1883: Connection refused");
  EXPECT_EQ(reasons[1].rfind(prefix + "cannot resolve localhost: ", 0), 0u) << reasons[1];
  EXPECT_EQ(reasons[2], prefix + "connection lost");
  EXPECT_EQ(reasons[3], prefix + "connection lost");
}

// The handler is removed while messages are being dispatched to it: once RemoveHandler has returned it is
// never called again (it is destroyed right after), and a topic that only it listed is dropped from then on.
TEST_F(BusClientTest, RemovedHandlerIsNeverCalledAgain) {
  Recorder stays("A", &journal_, {topic::kUpdaterCameraStatus});
  auto leaves = std::make_unique<Recorder>("B", &journal_,
                                           std::vector<const char*>{topic::kUpdaterCameraChunkResponse});
  std::atomic<bool> removed{false};
  std::atomic<int> late{0};
  std::atomic<int> delivered{0};
  leaves->onMessage = [&] {
    if (removed.load())
      late.fetch_add(1);
    delivered.fetch_add(1);
    std::this_thread::sleep_for(1ms);
  };
  BusClient client;
  client.AddHandler(&stays);
  client.AddHandler(leaves.get());
  client.Connect("Updater");
  WaitSubscribed(client, "A");

  std::atomic<bool> sending{true};
  std::thread flood([&] {
    const uint8_t payload[4] = {1, 2, 3, 4};
    while (sending.load()) {
      client.PublishRaw(topic::kUpdaterCameraChunkResponse, payload, sizeof payload);
      std::this_thread::sleep_for(200us);
    }
  });
  auto until = Clock::now() + kDeadline;
  while (delivered.load() < 50 && Clock::now() < until)
    std::this_thread::sleep_for(1ms);
  client.RemoveHandler(leaves.get());
  removed.store(true);
  leaves.reset();
  std::this_thread::sleep_for(300ms);
  WaitSubscribed(client, "A", "still here");
  sending.store(false);
  flood.join();
  EXPECT_GE(delivered.load(), 50);
  EXPECT_EQ(late.load(), 0);
}

TEST_F(BusClientTest, AccessListsDecideWhoMayPutAChunk) {
  Recorder updater("U", &journal_, kUpdaterTopics);
  BusClient client;
  client.AddHandler(&updater);
  client.Connect("Updater");
  WaitSubscribed(client, "U");

  // The broker takes both messages (MQTT 3.1.1 has no way to refuse a publish) but forwards only the allowed
  // one; both travel in order on the one connection to the client, so the refused one would have come first.
  ASSERT_EQ(bus_box::Busctl("pub --as SipAgent updater/camera/chunk/put --text from-sip"), 0);
  ASSERT_EQ(bus_box::Busctl("pub --as PanelApi updater/camera/chunk/put --text from-api"), 0);
  ASSERT_TRUE(
      journal_.WaitFor([&] { return journal_.CountLocked("U:updater/camera/chunk/put:from-api") == 1; }));
  EXPECT_EQ(journal_.Count("U:updater/camera/chunk/put:from-sip"), 0);

  // A credential the broker does not know is refused.
  std::ofstream(bus_box::CredentialPath("PanelApi")) << "not-the-provisioned-credential\n";
  EXPECT_EQ(bus_box::Busctl("pub --as PanelApi updater/camera/chunk/put --text stale 2>/dev/null"),
            4);  // refused
}

}  // namespace

}  // namespace bus
