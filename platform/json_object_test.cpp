#include "platform/json_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace platform {

namespace {

// The shape the syslog settings use: two texts and a byte, plus a 32-bit member.
class Sample : public JsonObject {
 public:
  Sample() {
    server = InsertValue("server", "old:1", 256, false);
    protocol = InsertValue("protocol", "udp", 4, false);
    level = InsertValue("level", static_cast<unsigned char>(6), false);
    version = InsertValue("version", 7u, false);
  }
  JsonTextValue server, protocol;
  JsonU8Value level;
  JsonU32Value version;
};

struct ParseCase {
  const char* name;
  std::string payload;
  bool ok;
  std::string server;  // expected afterwards
  std::string protocol;
  int level;
  uint32_t version;
};

class JsonParse : public testing::TestWithParam<ParseCase> {};

TEST_P(JsonParse, AppliesAllOrNothing) {
  const ParseCase& c = GetParam();
  Sample s;
  EXPECT_EQ(s.FromJsonString(c.payload.c_str(), -1) != 0, c.ok);
  EXPECT_STREQ(s.server.Text(), c.server.c_str());
  EXPECT_STREQ(s.protocol.Text(), c.protocol.c_str());
  EXPECT_EQ(s.level.Value(), c.level);
  EXPECT_EQ(s.version.Value(), c.version);
}

const std::string kLong(300, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonParse,
    testing::Values(
        ParseCase{"AllMembers", R"({"server":"a:514","protocol":"tcp","level":3,"version":4294967295})", true,
                  "a:514", "tcp", 3, 0xFFFFFFFFu},
        ParseCase{"OnlyOneNamed_OthersKept", R"({"level":0})", true, "old:1", "udp", 0, 7},
        ParseCase{"EmptyObject", "{}", true, "old:1", "udp", 6, 7},
        ParseCase{"UnknownKeysIgnored", R"({"bogus":[1,2],"level":2})", true, "old:1", "udp", 2, 7},
        ParseCase{"LongTextKeptWhole", R"({"server":")" + kLong + R"(","protocol":"tcp6"})", true, kLong,
                  "tcp6", 6, 7},
        ParseCase{"ByteMax", R"({"level":255})", true, "old:1", "udp", 255, 7},
        // Refusals: each leaves every member as it was, even those named before the bad one.
        ParseCase{"ByteOutOfRange", R"({"server":"new","level":300})", false, "old:1", "udp", 6, 7},
        ParseCase{"U32OutOfRange", R"({"server":"new","version":4294967296})", false, "old:1", "udp", 6, 7},
        ParseCase{"Negative", R"({"server":"new","level":-1})", false, "old:1", "udp", 6, 7},
        ParseCase{"Fraction", R"({"server":"new","level":6.5})", false, "old:1", "udp", 6, 7},
        ParseCase{"WholeFloat", R"({"server":"new","level":6.0})", false, "old:1", "udp", 6, 7},
        ParseCase{"BoolForNumber", R"({"server":"new","level":true})", false, "old:1", "udp", 6, 7},
        ParseCase{"TextForNumber", R"({"server":"new","level":"3"})", false, "old:1", "udp", 6, 7},
        ParseCase{"NumberForText", R"({"level":1,"server":514})", false, "old:1", "udp", 6, 7},
        ParseCase{"NullForText", R"({"level":1,"server":null})", false, "old:1", "udp", 6, 7},
        // A text member is read as NUL-terminated text: a NUL inside would hide the rest from its readers.
        ParseCase{"NulInsideText", R"({"level":1,"server":"a:514\u0000x"})", false, "old:1", "udp", 6, 7},
        ParseCase{"NotJson", "server=a", false, "old:1", "udp", 6, 7},
        ParseCase{"Truncated", R"({"server":"a")", false, "old:1", "udp", 6, 7},
        ParseCase{"NotAnObject", "[1]", false, "old:1", "udp", 6, 7},
        ParseCase{"Empty", "", false, "old:1", "udp", 6, 7},
        ParseCase{"BadUtf8", "{\"server\":\"\xff\"}", false, "old:1", "udp", 6, 7}),
    [](const testing::TestParamInfo<ParseCase>& i) { return std::string(i.param.name); });

TEST(JsonObject, ExplicitLengthStopsBeforeTrailingBytes) {
  Sample s;
  const char text[] = "{\"level\":1}garbage";
  EXPECT_NE(s.FromJsonString(text, 11), 0);
  EXPECT_EQ(s.level.Value(), 1);
  EXPECT_EQ(s.FromJsonString(text, 12), 0);
  EXPECT_EQ(s.FromJsonString(nullptr, -1), 0);
}

TEST(JsonObject, RoundTripsThroughTextAndCompares) {
  Sample a, b;
  ASSERT_NE(a.FromJsonString(R"({"server":"q\"uote\\","protocol":"tcp","level":1,"version":99})", -1), 0);
  EXPECT_EQ(a.Equals(&b), 0);
  char buf[1028];
  const int n = a.ToJsonString(buf, 1024);
  ASSERT_GT(n, 0);
  EXPECT_EQ(static_cast<size_t>(n), std::strlen(buf));
  EXPECT_STREQ(buf, R"({"server":"q\"uote\\","protocol":"tcp","level":1,"version":99})");
  ASSERT_NE(b.FromJsonString(buf, -1), 0);
  EXPECT_NE(a.Equals(&b), 0);
  EXPECT_NE(b.Equals(&a), 0);
}

TEST(JsonObject, ToJsonStringRefusesTooSmallBuffer) {
  Sample s;
  char buf[16];
  std::memset(buf, 'z', sizeof buf);
  EXPECT_EQ(s.ToJsonString(buf, sizeof buf), -1);
  EXPECT_EQ(buf[0], '\0');
}

TEST(JsonObject, ToJsonStringReplacesBytesThatAreNotUtf8) {
  class Raw : public JsonObject {
   public:
    Raw() { InsertValue("t", "a\xff", 8, false); }
  } r;
  char buf[64];
  EXPECT_GT(r.ToJsonString(buf, sizeof buf), 0);
}

TEST(JsonObject, CloneFromTakesValuesOfSameShapeOnly) {
  Sample a, b;
  ASSERT_NE(a.FromJsonString(R"({"server":"s","level":2})", -1), 0);
  EXPECT_NE(b.CloneFrom(&a), 0);
  EXPECT_STREQ(b.server.Text(), "s");
  EXPECT_EQ(b.level.Value(), 2);
  class Other : public JsonObject {
   public:
    Other() { InsertValue("server", "x", 256, false); }
  } o;
  EXPECT_EQ(b.CloneFrom(&o), 0);
  EXPECT_EQ(b.Equals(&o), 0);
  EXPECT_STREQ(b.server.Text(), "s");
}

}  // namespace

}  // namespace platform
