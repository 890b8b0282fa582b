#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>

#include "settings/steps/restructure.h"
#include "settings/steps/restructure_test_util.h"
#include "settings/steps/step_declarations.h"

namespace settings::steps {
namespace {

using settings::steps::testing::ExpectCarried;
using settings::steps::testing::ExpectZero;
using settings::steps::testing::I32;
using settings::steps::testing::Patterned;
using settings::steps::testing::PutI32;
using settings::steps::testing::PutU32;
using settings::steps::testing::U32;

constexpr size_t kP1 = 0x040C, kP2 = 0x3AA8;

std::vector<uint8_t> Up(std::vector<uint8_t> older) {
  std::vector<uint8_t> newer(kSize10240514, 0xEE);
  Upgrade10240514(newer.data(), older.data());
  return newer;
}

std::vector<uint8_t> Down(std::vector<uint8_t> newer) {
  std::vector<uint8_t> older(kSize10240503, 0xEE);
  Downgrade_063(newer.data(), older.data());
  return older;
}

TEST(Upgrade10240514, CarriesTheSurroundingRanges) {
  const auto in = Patterned(kSize10240503);
  const auto out = Up(in);
  ExpectCarried(out, 0x0000, 0x040C, in, 0x0000);
  ExpectCarried(out, 0x0824, 0x3AA8, in, 0x0824);
  ExpectCarried(out, 0x3AC4, 0x3B24, in, 0x3EC0);
  ExpectCarried(out, 0x3B2C, 0x3B4E, in, 0x3F28);
  ExpectCarried(out, 0x3B50, kSize10240514, in, 0x3F4C);
  ExpectZero(out, 0x0822, 0x0824);
  ExpectZero(out, 0x3B4E, 0x3B50);
  EXPECT_EQ(U32(out, 0x3B28), 15u);
}

struct ChoiceCase {
  const char* name;
  int32_t d1, d2;
  bool keepsFirst;
};

class ProfileChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ProfileChoice, KeepsTheFirstOnlyWhenTheSecondAloneIsUnused) {
  auto in = Patterned(kSize10240503);
  PutI32(in, kP1 + 0x0C, GetParam().d1);
  PutI32(in, kP2 + 0x0C, GetParam().d2);
  const auto out = Up(in);
  const size_t from = GetParam().keepsFirst ? kP1 : kP2;
  ExpectCarried(out, kP1 + 8, kP1 + 0x416, in, from + 8);  // everything after A and B
}

INSTANTIATE_TEST_SUITE_P(Restructure, ProfileChoice,
                         ::testing::Values(ChoiceCase{"SecondUnused", 0, -1, true},
                                           ChoiceCase{"BothUnused", -1, -1, false},
                                           ChoiceCase{"BothUsed", 2, 2, false},
                                           ChoiceCase{"FirstUnused", -1, 7, false}),
                         [](const auto& p) { return std::string(p.param.name); });

struct LevelCase {
  const char* name;
  int32_t b1, b2;
  int32_t kept;                   // B of the kept profile
  std::array<int32_t, 7> levels;  // with A1 = 101 and A2 = 202
};

class MergedLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(MergedLevels, DeriveFromTheDifferenceOfLevels) {
  const auto& c = GetParam();
  auto in = Patterned(kSize10240503);
  PutI32(in, kP1, 101);
  PutI32(in, kP2, 202);
  PutI32(in, kP1 + 4, c.b1);
  PutI32(in, kP2 + 4, c.b2);
  const auto out = Up(in);
  EXPECT_EQ(I32(out, kP1), 15);
  EXPECT_EQ(I32(out, kP1 + 4), c.kept);
  for (size_t i = 0; i < 7; ++i)
    EXPECT_EQ(I32(out, 0x3AA8 + 4 * i), c.levels[i]) << "level " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Restructure, MergedLevels,
    ::testing::Values(LevelCase{"FirstLouder", 5, 3, 5, {101, 15, 202, 10, 15, 101, 15}},
                      LevelCase{"SecondLouder", 3, 5, 5, {101, 10, 202, 15, 10, 101, 15}},
                      LevelCase{"FullRange", 0, 15, 15, {101, 0, 202, 15, 0, 101, 15}},
                      LevelCase{"Equal", 7, 7, 7, {101, 15, 202, 15, 15, 101, 15}},
                      LevelCase{"DifferenceAbove15Clamps", 40, 2, 40, {101, 15, 202, 0, 15, 101, 15}},
                      LevelCase{"NegativeComparesSigned", -3, 1, 1, {101, 6, 202, 15, 6, 101, 15}},
                      LevelCase{
                          "ExtremesDoNotOverflow", INT_MIN, INT_MAX, INT_MAX, {101, 0, 202, 15, 0, 101, 15}}),
    [](const auto& p) { return std::string(p.param.name); });

struct CodeCase {
  const char* name;
  uint32_t code, rate, newCode;
};

class CodeOfRate : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CodeOfRate, MapsWideBandCodes) {
  auto in = Patterned(kSize10240503);
  PutU32(in, 0x3F20, GetParam().code);
  PutU32(in, 0x3F24, GetParam().rate);
  EXPECT_EQ(U32(Up(in), 0x3B24), GetParam().newCode);
}

INSTANTIATE_TEST_SUITE_P(Restructure, CodeOfRate,
                         ::testing::Values(CodeCase{"Narrow9", 9, 8000, 9}, CodeCase{"Narrow0", 0, 8000, 0},
                                           CodeCase{"Wide0", 0, 16000, 3}, CodeCase{"Wide1", 1, 16000, 4},
                                           CodeCase{"Wide2", 2, 16000, 5}, CodeCase{"Wide9", 9, 16000, 0},
                                           CodeCase{"OddRateCountsAsWide", 1, 12345, 4}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Downgrade10240514, RebuildsBothProfilesFromTheOne) {
  auto in = Patterned(kSize10240514);
  PutI32(in, 0x3AA8, 111);  // A1
  PutI32(in, 0x3AB0, 222);  // A2
  const auto out = Down(in);
  ExpectCarried(out, 0x0000, kP1, in, 0x0000);
  ExpectCarried(out, kP1 + 8, 0x3AA8, in, kP1 + 8);
  ExpectCarried(out, kP2 + 8, kP2 + 0x418, in, kP1 + 8);  // profile 2 is profile 1, padding included
  EXPECT_EQ(I32(out, kP1), 111);
  EXPECT_EQ(I32(out, kP2), 222);
  ExpectCarried(out, 0x3EC0, 0x3F20, in, 0x3AC4);
  ExpectCarried(out, 0x3F28, 0x3F4A, in, 0x3B2C);
  ExpectZero(out, 0x3F4A, 0x3F4C);
  ExpectCarried(out, 0x3F4C, kSize10240503, in, 0x3B50);
}

struct SplitCase {
  const char* name;
  int32_t level, l2, l1;  // L at 0x0410, d = L2 at 0x3AAC, e = L1 at 0x3AB4
  int32_t b1, b2;
};

class SplitLevels : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLevels, ScaleTheQuieterProfile) {
  const auto& c = GetParam();
  auto in = Patterned(kSize10240514);
  PutI32(in, 0x0410, c.level);
  PutI32(in, 0x3AAC, c.l2);
  PutI32(in, 0x3AB4, c.l1);
  const auto out = Down(in);
  EXPECT_EQ(I32(out, kP1 + 4), c.b1);
  EXPECT_EQ(I32(out, kP2 + 4), c.b2);
}

INSTANTIATE_TEST_SUITE_P(
    Restructure, SplitLevels,
    ::testing::Values(SplitCase{"SecondQuieter", 5, 15, 10, 5, 3},  // 10 / 15 * 5 = 3.33
                      SplitCase{"FirstQuieter", 5, 10, 15, 3, 5},
                      SplitCase{"EqualBothScaled", 9, 15, 15, 9, 9},
                      SplitCase{"WholeResult", 3, 15, 5, 3, 1},         // 5 / 15 * 3 = 1.0
                      SplitCase{"AboveHalfRoundsUp", 8, 15, 7, 8, 4},   // 7 / 15 * 8 = 3.73
                      SplitCase{"BelowHalfStaysDown", 3, 15, 7, 3, 1},  // 7 / 15 * 3 = 1.4
                      SplitCase{"CappedAt15", 40, 15, 14, 40, 15}, SplitCase{"ZeroLevel", 0, 15, 10, 0, 0},
                      SplitCase{"ZeroX", 7, 15, 0, 7, 0},
                      SplitCase{"NegativeTruncates", 10, 15, -13, 10, -8},  // -8.67
                      SplitCase{"HugeNegativeSaturates", INT_MAX, 15, INT_MIN, INT_MAX, INT_MIN}),
    [](const auto& p) { return std::string(p.param.name); });

struct CodeBackCase {
  const char* name;
  uint32_t code, oldCode, rate;
};

class CodeBack : public ::testing::TestWithParam<CodeBackCase> {};

TEST_P(CodeBack, SplitsIntoCodeAndRate) {
  auto in = Patterned(kSize10240514);
  PutU32(in, 0x3B24, GetParam().code);
  const auto out = Down(in);
  EXPECT_EQ(U32(out, 0x3F20), GetParam().oldCode);
  EXPECT_EQ(U32(out, 0x3F24), GetParam().rate);
  // And the way up gives the code back.
  EXPECT_EQ(U32(Up(out), 0x3B24), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Restructure, CodeBack,
                         ::testing::Values(CodeBackCase{"Three", 3, 0, 16000},
                                           CodeBackCase{"Four", 4, 1, 16000},
                                           CodeBackCase{"Five", 5, 2, 16000},
                                           CodeBackCase{"Zero", 0, 0, 8000},
                                           CodeBackCase{"Nine", 9, 9, 8000}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace settings::steps
