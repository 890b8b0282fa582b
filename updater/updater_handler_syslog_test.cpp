// "settings/syslog/get" through the handler: the record's syslog section and the remote syslog client after
// each payload. The client is a real instance whose configuration is incomplete (no worker), so the lines
// waiting in its queue show whether a reconfiguration happened: every reconfiguration drops them.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "bus/bus_client.h"
#include "bus/topic_catalogue.h"
#include "log/remote_syslog.h"
#include "settings/settings_record.h"
#include "settings/settings_storage.h"
#include "tests/support/manual_one_shot.h"
#include "tests/support/update_test_support.h"
#include "updater/testing/fake_mqtt.h"
#include "updater/updater_handler.h"

namespace updater {

namespace {

namespace rec = settings::record;

struct Section {
  std::string server;
  std::string protocol;
  uint8_t level;
};

class SyslogTopic : public testing::Test {
 protected:
  void SetUp() override {
    bus_ = std::make_unique<bus::BusClient>();
    storage_ = std::make_unique<settings::SettingsStorage>(settings::SettingsStorage::Mode::kReadOnly);
    handler_ =
        std::make_unique<UpdaterHandler>(bus_.get(), storage_.get(), panel_.Config(), timers_.Factory());
    ASSERT_EQ(timers_.Count(), 1u);  // the settings inbox's
    Write({"192.168.1.10:514", "udp", 6});
    uint8_t level = 6;
    client_ = std::make_unique<logging::RemoteSyslog>("192.168.1.10:514", "udp", &level,
                                                      logging::RemoteSyslog::Options{});
    client_->WaitConfigured();  // no source name: incomplete, no worker
    previous_ = logging::ExchangeInstanceForTesting(client_.get());
    for (int i = 0; i < 5; ++i)
      client_->Enqueue(6, "waiting");
  }
  void TearDown() override {
    logging::ExchangeInstanceForTesting(previous_);
    client_.reset();
    handler_.reset();
    storage_.reset();
    bus_.reset();
    fakemqtt::Take();
  }
  void Write(const Section& s) {
    auto r = storage_->Record();
    std::memset(r.data() + rec::kSyslogServer, 0, 261);
    std::memcpy(r.data() + rec::kSyslogServer, s.server.data(), s.server.size());
    std::memcpy(r.data() + rec::kSyslogProtocol, s.protocol.data(), s.protocol.size());
    r[rec::kSyslogLevel] = s.level;
  }
  Section Read() const {
    const auto r = storage_->Record();
    return {reinterpret_cast<const char*>(r.data() + rec::kSyslogServer),
            reinterpret_cast<const char*>(r.data() + rec::kSyslogProtocol), r[rec::kSyslogLevel]};
  }
  // Hands the payload over as the bus thread does; true when the handler took it.
  bool Post(const std::string& payload) {
    return handler_->OnMessage(bus::topic::kSettingsSyslogGet,
                               reinterpret_cast<const uint8_t*>(payload.data()),
                               static_cast<int32_t>(payload.size()));
  }
  // Posts the payload and applies it as the inbox's timer thread does.
  void Send(const std::string& payload) {
    if (Post(payload))
      timers_.At(0).Fire();
  }

  std::unique_ptr<bus::BusClient> bus_;
  std::unique_ptr<settings::SettingsStorage> storage_;
  updtest::Panel panel_;
  testsupport::ManualTimers timers_;
  std::unique_ptr<UpdaterHandler> handler_;
  std::unique_ptr<logging::RemoteSyslog> client_;
  logging::RemoteSyslog* previous_ = nullptr;
};

struct Case {
  const char* name;
  std::string payload;
  bool taken;  // by the bus thread: all but a payload refused unread
  Section section;
  bool reconfigured;
};

TEST_F(SyslogTopic, PayloadCases) {
  const std::string long_server(256, 's');
  // `json` padded with blanks after its opening brace to `size` bytes.
  auto padded = [](const std::string& json, size_t size) {
    return "{" + std::string(size - json.size(), ' ') + json.substr(1);
  };
  const std::string level_2 = R"({"server":"192.168.1.10:514","protocol":"udp","level":2})";
  const Case cases[] = {
      {"identical",
       R"({"server":"192.168.1.10:514","protocol":"udp","level":6})",
       true,
       {"192.168.1.10:514", "udp", 6},
       false},
      {"level_3",
       R"({"server":"192.168.1.10:514","protocol":"udp","level":3})",
       true,
       {"192.168.1.10:514", "udp", 3},
       true},
      {"only_server", R"({"server":"10.1.1.1:601"})", true, {"10.1.1.1:601", "udp", 6}, true},
      {"empty_object", "{}", true, {"", "udp", 6}, true},
      {"level_8", R"({"server":"10.9.9.9:1","level":8})", true, {"192.168.1.10:514", "udp", 6}, false},
      {"not_json", "server=10.9.9.9", true, {"192.168.1.10:514", "udp", 6}, false},
      {"tcp6",
       R"({"server":"10.2.2.2:514","protocol":"tcp6","level":4})",
       true,
       {"192.168.1.10:514", "udp", 6},
       false},
      {"server_256",
       "{\"server\":\"" + long_server + "\",\"protocol\":\"tcp\",\"level\":2}",
       true,
       {"192.168.1.10:514", "udp", 6},
       false},
      // Payloads above 64 KiB are refused unread, on the bus thread.
      {"at_64KiB", padded(level_2, 65536), true, {"192.168.1.10:514", "udp", 2}, true},
      {"over_64KiB", padded(level_2, 65537), false, {"192.168.1.10:514", "udp", 6}, false},
      {"without_port",
       R"({"server":"10.3.3.3","protocol":"tcp","level":6})",
       true,
       {"10.3.3.3", "tcp", 6},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write({"192.168.1.10:514", "udp", 6});
    while (client_->queued() < 5)
      client_->Enqueue(6, "waiting");
    EXPECT_EQ(Post(c.payload), c.taken);
    timers_.At(0).Fire();
    client_->WaitConfigured();
    const Section s = Read();
    EXPECT_EQ(s.server, c.section.server);
    EXPECT_EQ(s.protocol, c.section.protocol);
    EXPECT_EQ(s.level, c.section.level);
    EXPECT_EQ(client_->queued() == 0, c.reconfigured);
  }
}

// A refused payload leaves the section as the client runs it, so its correction is not taken for the
// configuration in force.
TEST_F(SyslogTopic, CorrectionOfARefusedPayloadTakesEffect) {
  const std::string long_server(256, 's');
  struct Step {
    std::string refused;
    std::string correction;
    std::string server;
  };
  const Step steps[] = {
      {R"({"server":"10.2.2.2:514","protocol":"tcp6","level":4})",
       R"({"server":"10.2.2.2:514","protocol":"tcp","level":4})", "10.2.2.2"},
      {"{\"server\":\"" + long_server + "\",\"protocol\":\"tcp\",\"level\":2}",
       R"({"server":"192.168.1.10:514","protocol":"tcp","level":2})", "192.168.1.10"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.correction);
    Write({"192.168.1.10:514", "tcp", 6});
    Send(step.refused);
    client_->WaitConfigured();
    while (client_->queued() < 5)
      client_->Enqueue(6, "waiting");
    Send(step.correction);
    client_->WaitConfigured();
    EXPECT_EQ(client_->queued(), 0u);  // reconfigured
    EXPECT_EQ(client_->protocol(), "tcp");
    EXPECT_EQ(client_->server(), step.server);
  }
}

// Payloads that arrive before the inbox's timer fires are taken together: the newest one that is not
// refused is applied, once, and the earlier ones never reach the client.
TEST_F(SyslogTopic, PayloadsWaitingTogetherApplyTheNewestTakenOne) {
  ASSERT_TRUE(Post(R"({"server":"10.5.5.5:514","protocol":"tcp","level":5})"));
  ASSERT_TRUE(Post(R"({"server":"10.6.6.6:514","protocol":"udp","level":3})"));
  ASSERT_TRUE(Post(R"({"server":"10.7.7.7:514","level":8})"));
  ASSERT_TRUE(Post("not json"));
  EXPECT_EQ(timers_.At(0).Starts(), 1);
  EXPECT_EQ(client_->queued(), 5u) << "nothing applied on the bus thread";
  ASSERT_TRUE(timers_.At(0).Fire());
  client_->WaitConfigured();
  const Section s = Read();
  EXPECT_EQ(s.server, "10.6.6.6:514");
  EXPECT_EQ(s.protocol, "udp");
  EXPECT_EQ(s.level, 3);
  EXPECT_EQ(client_->server(), "10.6.6.6");
}

TEST_F(SyslogTopic, ReconfigurationCarriesTheSectionValues) {
  Send(R"({"server":"10.4.4.4:1514","protocol":"tcp","level":3})");
  client_->WaitConfigured();
  EXPECT_EQ(client_->server(), "10.4.4.4");
  EXPECT_EQ(client_->port(), 1514);
  EXPECT_EQ(client_->protocol(), "tcp");
}

}  // namespace

}  // namespace updater
