#include "log/syslog_settings.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace logging {

namespace {

using logging::SyslogSettings;
namespace sec = logging::syslog_section;

std::array<uint8_t, sec::kSize> Section(const char* server, const char* protocol, uint8_t level) {
  std::array<uint8_t, sec::kSize> s{};
  std::memcpy(s.data() + sec::kServer, server, std::strlen(server));
  std::memcpy(s.data() + sec::kProtocol, protocol, std::strlen(protocol));
  s[sec::kLevel] = level;
  return s;
}

TEST(SyslogSettings, DefaultsAndParseKeepsAbsentMembers) {
  SyslogSettings s;
  EXPECT_STREQ(s.server(), "");
  EXPECT_STREQ(s.protocol(), "udp");
  EXPECT_EQ(s.level(), 6);
  ASSERT_TRUE(s.FromJsonString("{\"server\":\"10.0.0.1:514\"}", -1));
  EXPECT_STREQ(s.server(), "10.0.0.1:514");
  EXPECT_STREQ(s.protocol(), "udp");
  EXPECT_EQ(s.level(), 6);
  EXPECT_FALSE(s.FromJsonString("not json", -1));
  EXPECT_FALSE(s.FromJsonString("{\"level\":300}", -1));
  EXPECT_EQ(s.level(), 6);
  ASSERT_TRUE(s.FromJsonString("{\"level\":8}", -1));
  EXPECT_FALSE(s.IsLevelValid());
}

TEST(SyslogSettings, EqualsSectionValues) {
  const auto section = Section("192.168.1.10:514", "udp", 6);
  SyslogSettings stored(section.data());
  SyslogSettings received;
  ASSERT_TRUE(
      received.FromJsonString("{\"server\":\"192.168.1.10:514\",\"protocol\":\"udp\",\"level\":6}", -1));
  EXPECT_TRUE(received.Equals(&stored));
  ASSERT_TRUE(received.FromJsonString("{\"level\":3}", -1));
  EXPECT_FALSE(received.Equals(&stored));
}

TEST(SyslogSettings, SectionWithoutTerminatorsIsReadWithinItsFields) {
  std::array<uint8_t, sec::kSize> section;
  section.fill('x');
  section[sec::kLevel] = 3;
  SyslogSettings s(section.data());
  EXPECT_EQ(std::string(s.server()), std::string(256, 'x'));
  EXPECT_EQ(std::string(s.protocol()), "xxxx");
}

TEST(SyslogSettings, CopyToWritesLevelFirstAndStopsAtTheFirstTextThatDoesNotFit) {
  struct Case {
    const char* name;
    std::string json;
    bool ok;
    std::string server;
    std::string protocol;
    uint8_t level;
  };
  const Case cases[] = {
      {"all", R"({"server":"h:1","protocol":"tcp","level":2})", true, "h:1", "tcp", 2},
      {"server_255", "{\"server\":\"" + std::string(255, 's') + "\"}", true, std::string(255, 's'), "udp", 6},
      {"server_256", "{\"server\":\"" + std::string(256, 's') + "\",\"level\":1}", false, "old:1", "tcp", 1},
      {"protocol_tcp6", R"({"server":"new:2","protocol":"tcp6","level":4})", false, "new:2", "tcp", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto section = Section("old:1", "tcp", 7);
    SyslogSettings s;
    ASSERT_TRUE(s.FromJsonString(c.json.c_str(), -1));
    EXPECT_EQ(s.CopyTo(section.data()), c.ok);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(section.data() + sec::kServer)), c.server);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(section.data() + sec::kProtocol)), c.protocol);
    EXPECT_EQ(section[sec::kLevel], c.level);
  }
}

TEST(SyslogSettings, CopyTextRules) {
  char dst[4] = {'z', 'z', 'z', 'z'};
  EXPECT_FALSE(SyslogSettings::CopyText(nullptr, dst, 4));
  EXPECT_FALSE(SyslogSettings::CopyText("abc", nullptr, 4));
  EXPECT_FALSE(SyslogSettings::CopyText("abcd", dst, 4));
  EXPECT_EQ(dst[0], 'z');
  EXPECT_TRUE(SyslogSettings::CopyText("abc", dst, 4));
  EXPECT_STREQ(dst, "abc");
}

}  // namespace

}  // namespace logging
