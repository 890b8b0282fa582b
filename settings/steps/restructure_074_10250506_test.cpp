#include <gtest/gtest.h>

#include <array>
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

constexpr size_t kKinds[4] = {0x0890, 0x08A4, 0x08B8, 0x08CC};

std::vector<uint8_t> Up(std::vector<uint8_t> older) {
  std::vector<uint8_t> newer(kSize10250506, 0xEE);
  Upgrade10250506(newer.data(), older.data());
  return newer;
}

std::vector<uint8_t> Down(std::vector<uint8_t> newer) {
  std::vector<uint8_t> older(kSize10250318, 0xEE);
  Downgrade_074(newer.data(), older.data());
  return older;
}

struct KindCase {
  const char* name;
  uint8_t selector;
  std::array<int32_t, 4> in, out;
};

class KindLists : public ::testing::TestWithParam<KindCase> {};

TEST_P(KindLists, ForceAllowedValues) {
  auto older = Patterned(kSize10250318);
  older[0x08D0] = GetParam().selector;
  for (size_t k = 0; k < 4; ++k)
    PutI32(older, kKinds[k], GetParam().in[k]);
  const auto out = Up(older);
  for (size_t k = 0; k < 4; ++k)
    EXPECT_EQ(I32(out, kKinds[k]), GetParam().out[k]) << "kind " << k;
}

INSTANTIATE_TEST_SUITE_P(Restructure, KindLists,
                         ::testing::Values(KindCase{"SetZeros", 1, {0, 0, 0, 0}, {12, 5, 3, 3}},
                                           KindCase{"ClearNines", 0, {9, 9, 9, 9}, {9, 6, 3, 9}},
                                           KindCase{"SetElevens", 1, {11, 11, 11, 11}, {11, 5, 3, 11}},
                                           KindCase{"SetTwelves", 0xFF, {12, 12, 12, 12}, {12, 5, 3, 12}},
                                           KindCase{"SetListAShort", 1, {1, 3, 8, 4}, {1, 3, 3, 4}},
                                           KindCase{"SetNotInA", 1, {2, 6, 7, 10}, {12, 5, 3, 3}},
                                           KindCase{"ClearListB", 0, {10, 7, 1, 6}, {10, 7, 3, 6}},
                                           KindCase{"ClearNotInB", 0, {3, 11, 12, 3}, {7, 6, 3, 2}},
                                           KindCase{"ClearNegative", 0, {-1, -7, -1, -9}, {7, 6, 3, 2}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Upgrade10250506, AddsOptionBytesAndShiftsTheTail) {
  const auto in = Patterned(kSize10250318);
  const auto out = Up(in);
  ExpectCarried(out, 0x0000, 0x0890, in, 0x0000);
  ExpectCarried(out, 0x0894, 0x08A4, in, 0x0894);
  ExpectCarried(out, 0x08A8, 0x08B8, in, 0x08A8);
  ExpectCarried(out, 0x08BC, 0x08CC, in, 0x08BC);
  EXPECT_EQ(out[0x08D0], in[0x08D0]);
  ExpectZero(out, 0x08D1, 0x08D4);
  ExpectCarried(out, 0x08D4, 0x2A5D, in, 0x08D4);
  ExpectZero(out, 0x2A5D, 0x2A60);
  ExpectCarried(out, 0x2A60, 0x3D7D, in, 0x2A60);
  EXPECT_EQ(out[0x3D7D], 200);
  EXPECT_EQ(out[0x3D7E], 0);
  ExpectCarried(out, 0x3D7F, 0x45D4, in, 0x3D7D);
  ExpectCarried(out, 0x45D4, kSize10250506, in, 0x45D4);
}

TEST(Downgrade10250506, ReplacesNewKindsOneByOne) {
  auto in = Patterned(kSize10250506);
  const std::array<uint32_t, 4> kinds = {10, 9, 13, 14};
  for (size_t k = 0; k < 4; ++k)
    PutU32(in, kKinds[k], kinds[k]);
  const auto out = Down(in);
  const std::array<uint32_t, 4> expected = {7, 9, 3, 14};
  for (size_t k = 0; k < 4; ++k)
    EXPECT_EQ(U32(out, kKinds[k]), expected[k]) << "kind " << k;
  for (uint32_t v : {11u, 12u}) {
    for (size_t k = 0; k < 4; ++k)
      PutU32(in, kKinds[k], v);
    const auto o = Down(in);
    const std::array<uint32_t, 4> defaults = {7, 6, 3, 3};
    for (size_t k = 0; k < 4; ++k)
      EXPECT_EQ(U32(o, kKinds[k]), defaults[k]) << v << " kind " << k;
  }
}

TEST(Downgrade10250506, DropsTheOptionBytes) {
  const auto in = Patterned(kSize10250506);
  const auto out = Down(in);
  ExpectCarried(out, 0x0000, 0x2A5D, in, 0x0000);
  EXPECT_EQ(out[0x2A5D], 0);
  ExpectCarried(out, 0x2A5E, 0x3D7D, in, 0x2A5E);
  ExpectCarried(out, 0x3D7D, 0x45D2, in, 0x3D7F);
  ExpectZero(out, 0x45D2, 0x45D4);
  ExpectCarried(out, 0x45D4, kSize10250318, in, 0x45D4);
}

}  // namespace
}  // namespace settings::steps
