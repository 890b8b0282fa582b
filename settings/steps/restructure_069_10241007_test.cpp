#include <gtest/gtest.h>

#include <string>

#include "settings/steps/restructure.h"
#include "settings/steps/restructure_test_util.h"
#include "util/text_copy.h"

namespace settings::steps {
namespace {

using settings::steps::testing::ExpectCarried;
using settings::steps::testing::ExpectZero;
using settings::steps::testing::Patterned;
using settings::steps::testing::PutU32;
using settings::steps::testing::U16;
using settings::steps::testing::U32;

constexpr size_t kOldModel = 0x3AD6, kNewModel = 0x3ACE;

std::vector<uint8_t> Up(std::vector<uint8_t> older) {
  std::vector<uint8_t> newer(kSize10241007, 0xEE);
  Upgrade10241007(newer.data(), older.data());
  return newer;
}

std::vector<uint8_t> Down(std::vector<uint8_t> newer) {
  std::vector<uint8_t> older(kSize10241004, 0xEE);
  Downgrade10241007(newer.data(), older.data());
  return older;
}

void PutText(std::vector<uint8_t>& r, size_t off, size_t field, const std::string& s) {
  util::WriteField(std::span<uint8_t>(r).subspan(off, field), s.c_str());
}

std::string Repeat(const std::string& unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += unit;
  return s;
}

TEST(Upgrade10241007, RepacksAndAddsDefaults) {
  const auto in = Patterned(kSize10241004);
  const auto out = Up(in);
  ExpectCarried(out, 0x0000, 0x085A, in, 0x0000);
  ExpectZero(out, 0x085A, 0x085C);
  ExpectCarried(out, 0x085C, 0x088E, in, 0x0860);
  ExpectZero(out, 0x088E, 0x0890);
  ExpectCarried(out, 0x0890, 0x08D2, in, 0x0898);
  ExpectZero(out, 0x08D2, 0x08D4);
  ExpectCarried(out, 0x08D4, kNewModel, in, 0x08DC);
  // The patterned text has no NUL and does not decode, so all 65 bytes are kept.
  ExpectCarried(out, kNewModel, kNewModel + 65, in, kOldModel);
  ExpectZero(out, kNewModel + 65, 0x3B50);
  ExpectCarried(out, 0x3B50, 0x3B5E, in, 0x3B18);
  ExpectZero(out, 0x3B5E, 0x3B60);
  ExpectCarried(out, 0x3B60, 0x457E, in, 0x3B28);
  EXPECT_EQ(U16(out, 0x457E), 80);
  EXPECT_EQ(U16(out, 0x4580), 443);
  ExpectZero(out, 0x4582, 0x4584);
  const uint8_t options[] = {5, 5, 1, 1, 1};
  for (size_t i = 0; i < 5; ++i)
    EXPECT_EQ(out[0x4586 + i], options[i]);
  ExpectZero(out, 0x458B, kSize10241007);
}

struct ScaleCase {
  const char* name;
  uint32_t value;
  uint8_t scaled;
};

class ScaledValues : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaledValues, DivideBy20CappedAt90) {
  auto in = Patterned(kSize10241004);
  PutU32(in, 0x085A, GetParam().value);
  PutU32(in, 0x0892, GetParam().value);
  const auto out = Up(in);
  EXPECT_EQ(out[0x4584], GetParam().scaled);
  EXPECT_EQ(out[0x4585], GetParam().scaled);
}

INSTANTIATE_TEST_SUITE_P(Restructure, ScaledValues,
                         ::testing::Values(ScaleCase{"Zero", 0, 0}, ScaleCase{"JustBelowOne", 19, 0},
                                           ScaleCase{"Default", 100, 5}, ScaleCase{"V399", 399, 19},
                                           ScaleCase{"JustBelowCap", 1799, 89}, ScaleCase{"Cap", 1800, 90},
                                           ScaleCase{"AboveCap", 5000, 90}, ScaleCase{"Max", 0xFFFFFFFF, 90}),
                         [](const auto& p) { return std::string(p.param.name); });

struct TextCase {
  const char* name;
  std::string older, newer;
};

class ModelTextUp : public ::testing::TestWithParam<TextCase> {};

TEST_P(ModelTextUp, KeepsUpTo64Characters) {
  auto in = Patterned(kSize10241004);
  PutText(in, kOldModel, 65, GetParam().older);
  const auto out = Up(in);
  EXPECT_EQ(util::ReadField(std::span<const uint8_t>(out).subspan(kNewModel, 129)), GetParam().newer);
  ExpectZero(out, kNewModel + GetParam().newer.size(), 0x3B50);
}

INSTANTIATE_TEST_SUITE_P(Restructure, ModelTextUp,
                         ::testing::Values(TextCase{"Default", "KT-5810", "KT-5810"},
                                           TextCase{"Ascii64", std::string(64, 'm'), std::string(64, 'm')},
                                           TextCase{"Cyrillic32", Repeat("д", 32), Repeat("д", 32)},
                                           TextCase{"Empty", "", ""}),
                         [](const auto& p) { return std::string(p.param.name); });

class ModelTextDown : public ::testing::TestWithParam<TextCase> {};

TEST_P(ModelTextDown, KeepsUpTo32Characters) {
  auto in = Patterned(kSize10241007);
  PutText(in, kNewModel, 129, GetParam().newer);
  const auto out = Down(in);
  EXPECT_EQ(util::ReadField(std::span<const uint8_t>(out).subspan(kOldModel, 65)), GetParam().older);
  ExpectZero(out, kOldModel + GetParam().older.size(), 0x3B18);
}

INSTANTIATE_TEST_SUITE_P(Restructure, ModelTextDown,
                         ::testing::Values(TextCase{"Default", "KT-5810", "KT-5810"},
                                           TextCase{"TwoByte40", Repeat("д", 32), Repeat("д", 40)},
                                           TextCase{"Ascii64", std::string(32, 'm'), std::string(64, 'm')},
                                           TextCase{"Ascii128", std::string(32, 'm'), std::string(128, 'm')},
                                           // 32 characters of three bytes are 96 bytes: cut at byte 64.
                                           TextCase{"ThreeByteCutMidCharacter", Repeat("€", 21) + "\xE2",
                                                    Repeat("€", 40)}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Downgrade10241007, RestoresTheLayoutAndScalesBack) {
  auto in = Patterned(kSize10241007);
  in[0x4584] = 19;
  in[0x4585] = 255;
  const auto out = Down(in);
  ExpectCarried(out, 0x0000, 0x085A, in, 0x0000);
  EXPECT_EQ(U32(out, 0x085A), 380u);
  ExpectZero(out, 0x085E, 0x0860);
  ExpectCarried(out, 0x0860, 0x0892, in, 0x085C);
  EXPECT_EQ(U32(out, 0x0892), 5100u);
  ExpectZero(out, 0x0896, 0x0898);
  ExpectCarried(out, 0x0898, 0x08DA, in, 0x0890);
  ExpectZero(out, 0x08DA, 0x08DC);
  ExpectCarried(out, 0x08DC, kOldModel, in, 0x08D4);
  // The patterned text does not decode: its bytes are kept one by one up to 64.
  ExpectCarried(out, kOldModel, kOldModel + 64, in, kNewModel);
  EXPECT_EQ(out[kOldModel + 64], 0);
  ExpectCarried(out, 0x3B18, 0x3B26, in, 0x3B50);
  ExpectZero(out, 0x3B26, 0x3B28);
  ExpectCarried(out, 0x3B28, 0x4546, in, 0x3B60);
  ExpectZero(out, 0x4546, kSize10241004);
}

TEST(Upgrade10241007, RoundTripKeepsEveryCarriedByte) {
  auto older = Patterned(kSize10241004, 3);
  PutText(older, kOldModel, 65, "Panel 7");
  PutU32(older, 0x085A, 400);
  PutU32(older, 0x0892, 2000);  // capped at 90 on the way up, so 1800 comes back
  const auto back = Down(Up(older));
  ExpectCarried(back, 0x0000, 0x085A, older, 0x0000);
  EXPECT_EQ(U32(back, 0x085A), 400u);
  EXPECT_EQ(U32(back, 0x0892), 1800u);
  ExpectCarried(back, 0x0860, 0x0892, older, 0x0860);
  ExpectCarried(back, 0x0898, 0x08DA, older, 0x0898);
  ExpectCarried(back, 0x08DC, kOldModel + 8, older, 0x08DC);
  ExpectCarried(back, 0x3B18, 0x3B26, older, 0x3B18);
  ExpectCarried(back, 0x3B28, 0x4546, older, 0x3B28);
}

}  // namespace
}  // namespace settings::steps
