#include "tools/common/json_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using tools::JsonLine;

TEST(JsonLine, MembersInOrderWithoutBlanks) {
  const std::string line = JsonLine()
                               .Text("event", "block")
                               .Number("index", size_t{225})
                               .Number("crc", uint32_t{0xFFFFFFFF})
                               .Number("attempt", -1)
                               .Number("big", std::numeric_limits<uint64_t>::max())
                               .Milli("seconds", 1.23456)
                               .Milli("zero", 0)
                               .Dump();
  EXPECT_EQ(line,
            "{\"event\":\"block\",\"index\":225,\"crc\":4294967295,\"attempt\":-1,"
            "\"big\":18446744073709551615,\"seconds\":1.235,\"zero\":0.0}");
}

TEST(JsonLine, NestedObjectsTruthAndNull) {
  const JsonLine inner = JsonLine().Text("path", "/dev/p\xff").Null("sequence").Bool("bootable", false);
  EXPECT_EQ(JsonLine().Object("running", inner).Bool("keys", true).Object("empty", JsonLine()).Dump(),
            "{\"running\":{\"path\":\"/dev/p\\ufffd\",\"sequence\":null,\"bootable\":false},"
            "\"keys\":true,\"empty\":{}}");
}

// The one escaping rule over the bytes a file name, a status or a datagram may hold.
TEST(JsonLine, EveryTextIsValidAsciiJson) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* json;
  };
  const Case cases[] = {
      {"plain", "Success", "\"Success\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"control characters", std::string("\n\t\x01\x1f", 4), "\"\\n\\t\\u0001\\u001f\""},
      {"a NUL inside", std::string("a\0b", 3), "\"a\\u0000b\""},
      {"DEL", "\x7f", "\"\\u007f\""},
      {"UTF-8 of two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\x91",
       "\"\\u00e9\\u20ac\\ud83d\\udd11\""},
      {"a byte that is never UTF-8", "x\xffy", "\"x\\ufffdy\""},
      {"Latin-1 e acute", "caf\xe9", "\"caf\\ufffd\""},
      {"a sequence cut short at the end", "ab\xe2\x82", "\"ab\\ufffd\""},
      {"a lone continuation byte", "\x80z", "\"\\ufffdz\""},
      {"an overlong slash", "\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"a UTF-16 surrogate in UTF-8", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(JsonLine().Text("t", c.bytes).Dump(), std::string("{\"t\":") + c.json + "}") << c.what;
}

}  // namespace
