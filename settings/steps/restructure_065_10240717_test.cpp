#include <gtest/gtest.h>

#include <string>

#include "settings/steps/restructure.h"
#include "settings/steps/restructure_test_util.h"
#include "settings/steps/step_declarations.h"

namespace settings::steps {
namespace {

using settings::steps::testing::ExpectCarried;
using settings::steps::testing::ExpectZero;
using settings::steps::testing::Patterned;
using settings::steps::testing::PutU16;
using settings::steps::testing::U16;

constexpr size_t kBlocks = 0x3B52, kWide = 0x4192;

std::vector<uint8_t> Up(const std::vector<uint8_t>& older) {
  std::vector<uint8_t> newer(kSize10240717, 0xEE);
  Upgrade10240717(newer.data(), const_cast<uint8_t*>(older.data()));
  return newer;
}

std::vector<uint8_t> Down(const std::vector<uint8_t>& newer) {
  std::vector<uint8_t> older(kSize10240606, 0xEE);
  Downgrade_065(const_cast<uint8_t*>(newer.data()), older.data());
  return older;
}

std::vector<uint8_t> OlderWith(uint16_t first, uint8_t mode) {
  auto in = Patterned(kSize10240606);
  PutU16(in, 0x3B31, first);
  in[0x3B4F] = mode;
  return in;
}

uint16_t Block(const std::vector<uint8_t>& r, int k, int index) {
  return U16(r, kBlocks + 200 * k + 2 * index);
}

TEST(Upgrade10240717, CarriesAroundTheTables) {
  const auto in = OlderWith(1, 1);
  const auto out = Up(in);
  ExpectCarried(out, 0x0000, 0x3AC5, in, 0x0000);
  EXPECT_EQ(out[0x3AC5], 63);
  ExpectZero(out, 0x3AC6, 0x3ACC);
  ExpectCarried(out, 0x3ACC, 0x3B35, in, 0x3AC8);
  ExpectCarried(out, 0x3B35, kBlocks, in, 0x3B35);
  ExpectZero(out, 0x4390, 0x4394);
  ExpectCarried(out, 0x4394, kSize10240717, in, 0x3B54);
}

TEST(Upgrade10240717, FirstNumberOneAndModeOne) {
  const auto out = Up(OlderWith(1, 1));
  EXPECT_EQ(Block(out, 0, 0), 100);
  for (int j = 1; j < 10; ++j)
    EXPECT_EQ(Block(out, 0, j), 10 * j);  // 10, 20, ..., 90
  for (int j = 0; j < 10; ++j)
    EXPECT_EQ(Block(out, 0, 10 + j), 1 + 10 * j);  // 1, 11, ..., 91
  EXPECT_EQ(Block(out, 0, 99), 99);
  ExpectZero(out, kBlocks + 200, kWide);  // blocks 1 to 7
  EXPECT_EQ(U16(out, kWide), 1);
  EXPECT_EQ(U16(out, kWide + 2), 16);
  EXPECT_EQ(U16(out, kWide + 2 * 16), 241);
  EXPECT_EQ(U16(out, kWide + 2 * 17), 2);
  EXPECT_EQ(U16(out, kWide + 2 * 18), 17);
  EXPECT_EQ(U16(out, kWide + 2 * 254), 255);
}

TEST(Upgrade10240717, FirstNumberFiveAndLaterBlocks) {
  const auto out = Up(OlderWith(5, 0));
  EXPECT_EQ(Block(out, 0, 0), 104);
  EXPECT_EQ(Block(out, 0, 1), 14);
  EXPECT_EQ(Block(out, 0, 2), 24);
  EXPECT_EQ(Block(out, 0, 10), 5);
  EXPECT_EQ(Block(out, 7, 0), 804);
  EXPECT_EQ(Block(out, 7, 10), 705);
  EXPECT_EQ(Block(out, 7, 99), 803);
  EXPECT_EQ(U16(out, kWide), 5);
  EXPECT_EQ(U16(out, kWide + 2), 20);
  EXPECT_EQ(U16(out, kWide + 4), 35);
}

TEST(Upgrade10240717, ValuesWrapIn16Bits) {
  const auto out = Up(OlderWith(65535, 1));
  EXPECT_EQ(Block(out, 0, 10), 65535);
  EXPECT_EQ(Block(out, 0, 0), 98);  // 65535 - 1 + 100
  EXPECT_EQ(Block(out, 0, 11), 9);  // 65535 + 10
  EXPECT_EQ(U16(out, kWide + 2), 14);
}

struct ModeCase {
  const char* name;
  uint8_t mode;
  int blocks;
};

class TableMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(TableMode, FillsItsNumberOfBlocks) {
  const auto out = Up(OlderWith(1, GetParam().mode));
  for (int k = 0; k < 8; ++k) {
    const bool filled = k < GetParam().blocks;
    EXPECT_EQ(Block(out, k, 0), filled ? 100 * k + 100 : 0) << "block " << k;
    EXPECT_EQ(Block(out, k, 99), filled ? 100 * k + 99 : 0) << "block " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Restructure, TableMode,
                         ::testing::Values(ModeCase{"M0", 0, 8}, ModeCase{"M1", 1, 1}, ModeCase{"M2", 2, 3},
                                           ModeCase{"M3", 3, 5}, ModeCase{"M4", 4, 1}, ModeCase{"M5", 5, 8},
                                           ModeCase{"M6", 6, 1}, ModeCase{"M7", 7, 5}, ModeCase{"M8", 8, 8},
                                           ModeCase{"M200", 200, 8}, ModeCase{"M255", 255, 8}),
                         [](const auto& p) { return std::string(p.param.name); });

struct RangeCase {
  const char* name;
  uint8_t rangeMode, tableMode;
  uint16_t entry10, wideFirst;
  uint16_t first, last;
};

class RangeBack : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeBack, ComesFromTheTables) {
  const auto& c = GetParam();
  auto in = Patterned(kSize10240717);
  in[0x3B34] = c.rangeMode;
  in[0x3B4F] = c.tableMode;
  PutU16(in, kBlocks + 20, c.entry10);
  PutU16(in, kWide, c.wideFirst);
  const auto out = Down(in);
  EXPECT_EQ(U16(out, 0x3B31), c.first);
  EXPECT_EQ(U16(out, 0x3B33), c.last);
  EXPECT_EQ(out[0x3B30], c.rangeMode);
}

INSTANTIATE_TEST_SUITE_P(
    Restructure, RangeBack,
    ::testing::Values(RangeCase{"Mode3", 0, 3, 1, 9, 1, 500}, RangeCase{"RangeMode2", 2, 3, 1, 7, 7, 261},
                      RangeCase{"RangeMode2IgnoresTableMode", 2, 200, 1, 7, 7, 261},
                      RangeCase{"Mode0", 0, 0, 10, 9, 10, 809}, RangeCase{"Mode5", 1, 5, 10, 9, 10, 809},
                      RangeCase{"Mode2", 0, 2, 10, 9, 10, 309}, RangeCase{"Mode7", 0, 7, 10, 9, 10, 509},
                      RangeCase{"Mode1", 0, 1, 10, 9, 10, 109}, RangeCase{"Mode4", 0, 4, 10, 9, 10, 109},
                      RangeCase{"Mode6", 0, 6, 10, 9, 10, 109}, RangeCase{"Mode8", 0, 8, 10, 9, 1, 100},
                      RangeCase{"Mode255", 3, 255, 10, 9, 1, 100},
                      RangeCase{"Wraps", 0, 0, 65500, 9, 65500, 763},
                      RangeCase{"WideWraps", 2, 0, 10, 65400, 65400, 118}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Downgrade10240717, CarriesAroundTheRange) {
  const auto in = Patterned(kSize10240717);
  const auto out = Down(in);
  ExpectCarried(out, 0x0000, 0x3AC5, in, 0x0000);
  ExpectZero(out, 0x3AC5, 0x3AC8);
  ExpectCarried(out, 0x3AC8, 0x3B31, in, 0x3ACC);
  ExpectCarried(out, 0x3B35, kBlocks, in, 0x3B35);
  ExpectZero(out, kBlocks, 0x3B54);
  ExpectCarried(out, 0x3B54, kSize10240606, in, 0x4394);
}

TEST(Downgrade10240717, GivesBackTheFirstNumberOfAnUpgrade) {
  for (uint8_t mode : {0, 1, 2, 3, 4, 5, 6, 7}) {
    auto older = OlderWith(321, mode);
    older[0x3B30] = 0;
    const auto back = Down(Up(older));
    EXPECT_EQ(U16(back, 0x3B31), 321) << int(mode);
  }
}

}  // namespace
}  // namespace settings::steps
