#include "settings/limit_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace settings {
namespace {

struct LimitCase {
  const char* name;
  std::string source;  // the field's bytes; a field without NUL is bounded by its size
  size_t limit;
  std::string expected;
};

class LimitTextCases : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LimitTextCases, WritesTheWholeDestination) {
  const auto& c = GetParam();
  const std::vector<uint8_t> src(c.source.begin(), c.source.end());
  std::vector<uint8_t> dst(2 * c.limit + 1, 0xAA);
  LimitText(dst, src, c.limit);
  EXPECT_EQ(std::string(dst.begin(), dst.begin() + c.expected.size()), c.expected);
  for (size_t i = c.expected.size(); i < dst.size(); ++i)
    ASSERT_EQ(dst[i], 0) << "byte " << i;
}

std::string Repeat(const std::string& unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += unit;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Valid, LimitTextCases,
    ::testing::Values(LimitCase{"Empty", std::string("\0xyz", 4), 4, ""},
                      LimitCase{"Short", std::string("ab\0cd", 5), 4, "ab"},
                      LimitCase{"AsciiAtLimit", std::string(64, 'a') + '\0', 64, std::string(64, 'a')},
                      LimitCase{"AsciiOverCharacterLimit", std::string(65, 'a'), 64, std::string(64, 'a')},
                      LimitCase{"FieldWithoutNul", std::string(10, 'z'), 32, std::string(10, 'z')},
                      LimitCase{"TwoByteOverLimit", Repeat("д", 40), 32, Repeat("д", 32)},
                      LimitCase{"ThreeByteCutAtByteLimit", Repeat("€", 4), 3,
                                Repeat("€", 2)},  // 6 bytes: exactly 2 chars
                      LimitCase{"ThreeByteSplitByByteLimit", Repeat("€", 4), 4, Repeat("€", 2) + "\xE2\x82"},
                      LimitCase{"FourByte", Repeat("\xF0\x9F\x94\x94", 3), 2, "\xF0\x9F\x94\x94"},
                      LimitCase{"MixedCountsCodePoints", "aдb€c", 3, "aдb"}),
    [](const auto& p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(Invalid, LimitTextCases,
                         ::testing::Values(LimitCase{"StrayByteKept",
                                                     "ab\xFF"
                                                     "cd",
                                                     4,
                                                     "ab\xFF"
                                                     "cd"},
                                           LimitCase{"CutAtByteLimit", "\xFF" + std::string(20, 'x'), 4,
                                                     "\xFF"
                                                     "xxxxxxx"},  // no code-point limit
                                           LimitCase{"CutBeforeSequenceAcrossLimit",
                                                     "\xFF"
                                                     "д"
                                                     "д",
                                                     2,
                                                     "\xFF"
                                                     "д"},
                                           LimitCase{"LoneContinuationCountsAsOne", "\x80\x80\x80\x80\x80", 2,
                                                     "\x80\x80\x80\x80"},
                                           LimitCase{"OverlongTwoByte",
                                                     "\xC0\x80"
                                                     "abc",
                                                     2,
                                                     "\xC0\x80"
                                                     "ab"},
                                           LimitCase{"OverlongThreeByte",
                                                     "\xE0\x80\xAF"
                                                     "a",
                                                     8,
                                                     "\xE0\x80\xAF"
                                                     "a"},
                                           LimitCase{"SurrogateBytesCountSingly",
                                                     "a\xED\xA0\x80"
                                                     "bcd",
                                                     2, "a\xED\xA0\x80"},
                                           LimitCase{"AboveMaximum", "\xF4\x90\x80\x80", 1, "\xF4\x90"},
                                           LimitCase{"TruncatedAtFieldEnd", "ab\xE2\x82", 8, "ab\xE2\x82"},
                                           LimitCase{"ValidSequenceNotSplit",
                                                     "\xFF"
                                                     "€€",
                                                     2,
                                                     "\xFF"
                                                     "€"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Utf8SequenceLength, AcceptsOnlyShortestForms) {
  struct {
    std::string s;
    size_t length;
  } cases[] = {{"a", 1},
               {"\x7F", 1},
               {"\xC2\x80", 2},
               {"\xC1\xBF", 0},
               {"\xDF\xBF", 2},
               {"\xE0\xA0\x80", 3},
               {"\xE0\x9F\xBF", 0},
               {"\xED\x9F\xBF", 3},
               {"\xED\xA0\x80", 0},
               {"\xEF\xBF\xBF", 3},
               {"\xF0\x90\x80\x80", 4},
               {"\xF0\x8F\xBF\xBF", 0},
               {"\xF4\x8F\xBF\xBF", 4},
               {"\xF4\x90\x80\x80", 0},
               {"\xF5\x80\x80\x80", 0},
               {"\xC3", 0},
               {"\xE2\x82", 0},
               {"\xC3\x28", 0}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> b(c.s.begin(), c.s.end());
    EXPECT_EQ(Utf8SequenceLength(b), c.length) << ::testing::PrintToString(c.s);
  }
}

}  // namespace
}  // namespace settings
