// Rows 2 to 37 of the version table: conversions at their limits, round trips on patterned records, and the
// record built from defaults walked up and back down.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "settings/data_migrations.h"
#include "settings/steps/step_walk.h"
#include "util/byte_codec.h"

namespace settings::testing_steps {
namespace {

// ---- Special conversions at their limits ------------------------------------------------------------------
// Each case writes `in` (little-endian, `inWidth` bytes) at `inOff` of a patterned input record of the step's
// input layout, runs the converter and reads `outWidth` bytes at `outOff` of the output.

enum class Dir { Up, Down };

struct ConversionCase {
  const char* name;
  int row;
  Dir dir;
  uint32_t inOff;
  int inWidth;
  uint32_t in;
  uint32_t outOff;
  int outWidth;
  uint32_t want;
};

uint32_t ReadN(const Record& r, uint32_t off, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i)
    v |= uint32_t{r[off + i]} << (8 * i);
  return v;
}
void WriteN(Record& r, uint32_t off, int width, uint32_t v) {
  for (int i = 0; i < width; ++i)
    r[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

class ConversionTest : public testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionTest, GivesTheDocumentedValue) {
  const ConversionCase& c = GetParam();
  Record in = Patterned(c.dir == Dir::Up ? c.row - 1 : c.row, 3);
  WriteN(in, c.inOff, c.inWidth, c.in);
  const Record out = c.dir == Dir::Up ? Up(c.row, in) : Down(c.row, in);
  EXPECT_EQ(ReadN(out, c.outOff, c.outWidth), c.want);
}

constexpr uint32_t kMinus(uint32_t v) {
  return 0u - v;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConversionTest,
    testing::Values(
        // row 2: hours as seconds, wrapping up, signed division down
        ConversionCase{"Row2_Hours3", 2, Dir::Up, 0x1DE6, 4, 3, 0x2106, 4, 10800},
        ConversionCase{"Row2_ProductWraps", 2, Dir::Up, 0x1DE6, 4, 0x00100000, 0x2106, 4,
                       0x00100000u * 3600u},
        ConversionCase{"Row2_Down10800", 2, Dir::Down, 0x2106, 4, 10800, 0x1DE6, 4, 3},
        ConversionCase{"Row2_DownTruncates", 2, Dir::Down, 0x2106, 4, 7199, 0x1DE6, 4, 1},
        ConversionCase{"Row2_DownSigned", 2, Dir::Down, 0x2106, 4, kMinus(7199), 0x1DE6, 4, kMinus(1)},
        // row 5: level rescale in single precision, clamped to 0..15, truncated
        ConversionCase{"Row5_Default5Gives8", 5, Dir::Up, 0x0410, 4, 5, 0x0410, 4, 8},
        ConversionCase{"Row5_15Gives15", 5, Dir::Up, 0x0410, 4, 15, 0x0410, 4, 15},
        ConversionCase{"Row5_0Gives5", 5, Dir::Up, 0x0410, 4, 0, 0x0410, 4, 5},
        ConversionCase{"Row5_NegativeGives0", 5, Dir::Up, 0x34B8, 4, kMinus(100), 0x34B8, 4, 0},
        ConversionCase{"Row5_LargeGives15", 5, Dir::Up, 0x34B8, 4, 1000, 0x34B8, 4, 15},
        ConversionCase{"Row5_Down8Gives4", 5, Dir::Down, 0x0410, 4, 8, 0x0410, 4, 4},
        ConversionCase{"Row5_Down15Gives15", 5, Dir::Down, 0x34B8, 4, 15, 0x34B8, 4, 15},
        ConversionCase{"Row5_Down5Gives0", 5, Dir::Down, 0x34B8, 4, 5, 0x34B8, 4, 0},
        // row 9: tenths, capped at 1800
        ConversionCase{"Row9_12Gives120", 9, Dir::Up, 0x2084, 4, 12, 0x2084, 4, 120},
        ConversionCase{"Row9_200CappedAt1800", 9, Dir::Up, 0x2088, 4, 200, 0x2088, 4, 1800},
        ConversionCase{"Row9_HugeCapped", 9, Dir::Up, 0x2088, 4, 0x7FFFFFFF, 0x2088, 4, 1800},
        ConversionCase{"Row9_NegativeNotCapped", 9, Dir::Up, 0x2084, 4, kMinus(5), 0x2084, 4, kMinus(50)},
        ConversionCase{"Row9_Down1800Gives180", 9, Dir::Down, 0x2088, 4, 1800, 0x2088, 4, 180},
        ConversionCase{"Row9_DownTruncatesTowardsZero", 9, Dir::Down, 0x2084, 4, kMinus(59), 0x2084, 4,
                       kMinus(5)},
        // row 17: hour and minute bytes as seconds
        ConversionCase{"Row17_0730", 17, Dir::Up, 0x2838, 2, 7 | (30 << 8), 0x2838, 4, 27000},
        ConversionCase{"Row17_2130", 17, Dir::Up, 0x283C, 2, 21 | (30 << 8), 0x283C, 4, 77400},
        ConversionCase{"Row17_Down86399", 17, Dir::Down, 0x283C, 4, 86399, 0x283C, 4, 23 | (59 << 8)},
        ConversionCase{"Row17_DownHour256KeepsLowBits", 17, Dir::Down, 0x2838, 4, 257 * 3600 + 120, 0x2838, 4,
                       1 | (2 << 8)},
        // row 22: only the exact range 0..99 becomes 1..100
        ConversionCase{"Row22_0To99", 22, Dir::Up, 0x3F4D, 4, 99u << 16, 0x3F4D, 4, 1 | (100u << 16)},
        ConversionCase{"Row22_0To98Stays", 22, Dir::Up, 0x3F4D, 4, 98u << 16, 0x3F4D, 4, 98u << 16},
        ConversionCase{"Row22_1To99Stays", 22, Dir::Up, 0x3F4D, 4, 1 | (99u << 16), 0x3F4D, 4,
                       1 | (99u << 16)},
        ConversionCase{"Row22_DownPlainCopy", 22, Dir::Down, 0x3F4D, 4, 1 | (100u << 16), 0x3F4D, 4,
                       1 | (100u << 16)},
        // row 33: structure A, both copies
        ConversionCase{"Row33_500Gives41", 33, Dir::Up, 0x0828, 4, 500, 0x0828, 4, 41},
        ConversionCase{"Row33_ProductWraps", 33, Dir::Up, 0x0860, 4, 0xFFFFFFFF, 0x0860, 4,
                       0xFFFFFFFFu * 5u / 60u},
        ConversionCase{"Row33_Below5Raised", 33, Dir::Up, 0x0830, 4, 4, 0x0830, 4, 5},
        ConversionCase{"Row33_5Stays", 33, Dir::Up, 0x0868, 4, 5, 0x0868, 4, 5},
        ConversionCase{"Row33_FlagInverted", 33, Dir::Up, 0x0834, 1, 1, 0x0834, 4, 0},
        ConversionCase{"Row33_FlagByteXor1", 33, Dir::Up, 0x086C, 1, 2, 0x086C, 4, 3},
        ConversionCase{"Row33_ValueMoves", 33, Dir::Up, 0x0835, 4, 0x12345678, 0x0838, 4, 0x12345678},
        ConversionCase{"Row33_Down41Gives492", 33, Dir::Down, 0x0828, 4, 41, 0x0828, 4, 492},
        ConversionCase{"Row33_DownBelow5Kept", 33, Dir::Down, 0x0868, 4, 3, 0x0868, 4, 3},
        ConversionCase{"Row33_DownZeroGivesFlag1", 33, Dir::Down, 0x0834, 4, 0, 0x0834, 1, 1},
        ConversionCase{"Row33_DownOtherGivesFlag0", 33, Dir::Down, 0x086C, 4, 7, 0x086C, 1, 0},
        ConversionCase{"Row33_DownValueBackAndPadZero", 33, Dir::Down, 0x0870, 4, 0xA1B2C3D4, 0x086D, 4,
                       0xA1B2C3D4},
        ConversionCase{"Row33_DownPadZero", 33, Dir::Down, 0x0838, 4, 0xFFFFFFFF, 0x0839, 3, 0},
        // row 36: the flag down is 1 only for 1
        ConversionCase{"Row36_Down1", 36, Dir::Down, 0x3974, 1, 1, 0x3974, 1, 1},
        ConversionCase{"Row36_Down2Gives0", 36, Dir::Down, 0x3974, 1, 2, 0x3974, 1, 0},
        ConversionCase{"Row36_UpCarries2", 36, Dir::Up, 0x3974, 1, 2, 0x3974, 1, 2}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Round trips on patterned records ---------------------------------------------------------------------
// Upgrade then downgrade gives back every byte of the older record except where the downgrade is documented
// to write something else.

std::vector<Exception> Entries2() {  // the older entries of row 2 come back as constants
  std::vector<Exception> e;
  const uint32_t values[4][3] = {{2, 1, 0}, {2, 2, 1}, {2, 6, 0}, {2, 10, 0}};
  for (int i = 0; i < 4; ++i) {
    const uint32_t at = 0x0520 + 12 * i;
    e.push_back({at, 4, Back::Value, values[i][0]});
    e.push_back({at + 4, 4, Back::Value, values[i][1]});
    e.push_back({at + 8, 1, Back::Value, values[i][2]});
    e.push_back({at + 9, 3, Back::Zero});
  }
  return e;
}

std::vector<Exception> Row2() {
  std::vector<Exception> e = Entries2();
  const std::vector<Exception> rest = {
      {0x0000, 257, Back::TextCut},  {0x0101, 3, Back::Zero},      {0x051C, 1, Back::Value, 80},
      {0x051D, 1, Back::Value, 84},  {0x1DE6, 4, Back::Converted}, {0x1EF2, 1, Back::Value, 1},
      {0x1EF7, 1, Back::Zero},       {0x1F05, 128, Back::TextCut}, {0x1F89, 64, Back::TextCut},
      {0x1FC9, 64, Back::TextCut},   {0x2009, 3, Back::Zero},      {0x2024, 64, Back::TextCut},
      {0x2064, 32, Back::TextCut},   {0x2084, 32, Back::TextCut},  {0x20A4, 256, Back::TextCut},
      {0x21A4, 1024, Back::TextCut}, {0x25A4, 96, Back::TextCut},  {0x2608, 64, Back::TextCut},
      {0x2648, 32, Back::TextCut},   {0x2668, 32, Back::TextCut},  {0x2688, 256, Back::TextCut},
      {0x2788, 64, Back::TextCut},   {0x27C8, 64, Back::TextCut},  {0x2808, 64, Back::TextCut},
      {0x2848, 256, Back::TextCut},  {0x2948, 256, Back::TextCut}, {0x2F18, 0x3FF4 - 0x2F18, Back::Zero},
  };
  e.insert(e.end(), rest.begin(), rest.end());
  return e;
}

class RoundTripTest : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, PatternedRecordComesBack) {
  const RoundTripCase& c = GetParam();
  for (uint32_t seed : {1u, 2u}) {
    const Record older = Patterned(c.row - 1, seed);
    const Record back = Down(c.row, Up(c.row, older));
    ASSERT_EQ(back.size(), older.size());
    std::vector<bool> skip;
    const Record want = ExpectedBack(older, c.exceptions, &skip);
    for (size_t i = 0; i < older.size(); ++i) {
      if (skip[i])
        continue;
      ASSERT_EQ(back[i], want[i]) << "row " << c.row << " seed " << seed << " at older 0x" << std::hex << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RoundTripTest,
    testing::Values(
        RoundTripCase{2, Row2()}, RoundTripCase{3, {}}, RoundTripCase{4, {{0x221F, 1, Back::Zero}}},
        RoundTripCase{5, {{0x0410, 4, Back::Converted}, {0x34B8, 4, Back::Converted}}}, RoundTripCase{6, {}},
        RoundTripCase{7, {}}, RoundTripCase{8, {}}, RoundTripCase{9, {{0x2084, 8, Back::Converted}}},
        RoundTripCase{10, {}}, RoundTripCase{11, {}}, RoundTripCase{12, {}}, RoundTripCase{13, {}},
        RoundTripCase{14, {}}, RoundTripCase{15, {}}, RoundTripCase{16, {}},
        RoundTripCase{17, {{0x2838, 8, Back::Converted}}}, RoundTripCase{18, {}},
        RoundTripCase{19,
                      {{0x29E1, 1, Back::CopyOf, 0x29E4}, {0x29E2, 2, Back::Zero}, {0x29E5, 3, Back::Zero}}},
        RoundTripCase{20, {}}, RoundTripCase{21, {}}, RoundTripCase{22, {}},
        RoundTripCase{23, {{0x3F6D, 3, Back::Zero}}},
        RoundTripCase{24, {{0x085A, 4, Back::Zero}, {0x088E, 4, Back::Zero}}},
        RoundTripCase{
            25,
            {{0x29EC, 4, Back::Value, 100}, {0x29F0, 4, Back::Value, 1000}, {0x29F4, 4, Back::Value, 50}}},
        RoundTripCase{26,
                      {{0x273A, 4, Back::Value, 10800},
                       {0x284F, 4, Back::Value, 27000},
                       {0x2853, 4, Back::Value, 77400}}},
        RoundTripCase{27, {{0x089E, 2, Back::Zero}}}, RoundTripCase{28, {{0x383C, 256, Back::Zero}}},
        RoundTripCase{29, {{0x08C0, 4, Back::Value, 3}}}, RoundTripCase{30, {{0x2883, 1, Back::Zero}}},
        RoundTripCase{31, {{0x3E69, 3, Back::Zero}, {0x3E6C, 4, Back::Zero}}},
        RoundTripCase{32,
                      {{0x3E81, 2, Back::Value, 1022},
                       {0x3E83, 2, Back::Value, 2214},
                       {0x3E85, 2, Back::Value, 2725},
                       {0x3E87, 2, Back::Value, 1874}}},
        RoundTripCase{33,
                      {{0x0828, 4, Back::Converted},
                       {0x0834, 1, Back::Converted},
                       {0x0839, 3, Back::Zero},
                       {0x0860, 4, Back::Converted},
                       {0x086C, 1, Back::Converted},
                       {0x0871, 3, Back::Zero}}},
        RoundTripCase{34, {}}, RoundTripCase{35, {{0x2884, 11, Back::Zero}, {0x288F, 1, Back::Value, 1}}},
        RoundTripCase{36, {{0x3974, 1, Back::Converted}}},
        RoundTripCase{37,
                      {{0x3940, 4, Back::Value, 10},
                       {0x3944, 4, Back::Value, 10},
                       {0x3948, 4, Back::Value, 10},
                       {0x394C, 4, Back::Value, 10},
                       {0x3950, 4, Back::Value, 0},
                       {0x3960, 20, Back::Zero}}}),
    [](const auto& p) { return "Row" + std::to_string(p.param.row); });

// ---- The record built from defaults -----------------------------------------------------------------------
// Walking the defaults up and each step back down gives the record before the step, except where a downgrade
// writes documented values that differ from the defaults. The removed fields that come back as fixed values
// (rows 25, 26) are the defaults themselves, which checks the offsets of every step before them.

struct FactoryCase {
  int row;
  std::vector<Exception> exceptions;  // offsets of row-1's layout; Value/Zero only
};

class FactoryWalkTest : public testing::TestWithParam<FactoryCase> {};

TEST_P(FactoryWalkTest, DowngradeGivesTheRecordBeforeTheStep) {
  const FactoryCase& c = GetParam();
  const Record before = Factory(c.row - 1);
  const Record back = Down(c.row, Up(c.row, before));
  Record want = before;
  std::vector<bool> skip(want.size(), false);
  for (const Exception& x : c.exceptions) {
    if (x.back == Back::Zero)
      std::fill(want.begin() + x.off, want.begin() + x.off + x.len, 0);
    if (x.back == Back::Value)
      WriteN(want, x.off, static_cast<int>(x.len), x.value);
    if (x.back == Back::Converted)
      std::fill(skip.begin() + x.off, skip.begin() + x.off + x.len, true);
  }
  for (size_t i = 0; i < want.size(); ++i) {
    if (skip[i])
      continue;
    ASSERT_EQ(back[i], want[i]) << "row " << c.row << " at older 0x" << std::hex << i;
  }
}

std::vector<FactoryCase> FactoryCases() {
  std::vector<FactoryCase> cases;
  for (int row = 2; row <= 37; ++row)
    cases.push_back({row, {}});
  auto at = [&](int row) -> std::vector<Exception>& { return cases[row - 2].exceptions; };
  at(2) = {{0x051C, 1, Back::Value, 80}, {0x051D, 1, Back::Value, 84}};
  for (const Exception& x : Entries2())
    at(2).push_back(x);
  at(5) = {{0x0410, 4, Back::Converted}, {0x34B8, 4, Back::Converted}};
  at(22) = {{0x3F4D, 2, Back::Value, 1}, {0x3F4F, 2, Back::Value, 100}};
  at(24) = {{0x085A, 4, Back::Zero}, {0x088E, 4, Back::Zero}};
  at(28) = {{0x383C, 256, Back::Zero}};  // the maker-name text
  at(32) = {{0x3E81, 2, Back::Value, 1022},
            {0x3E83, 2, Back::Value, 2214},
            {0x3E85, 2, Back::Value, 2725},
            {0x3E87, 2, Back::Value, 1874}};
  at(33) = {{0x0828, 4, Back::Value, 492}, {0x0860, 4, Back::Value, 492}};  // 500 -> 41 -> 492
  at(35) = {{0x288F, 1, Back::Value, 1}};
  at(37) = {{0x3950, 4, Back::Value, 0}, {0x3960, 20, Back::Zero}};
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Rows, FactoryWalkTest, testing::ValuesIn(FactoryCases()),
                         [](const auto& p) { return "Row" + std::to_string(p.param.row); });

TEST(FactoryWalk, DocumentedValuesOnTheWay) {
  EXPECT_EQ(util::ReadI32Le(Factory(5), 0x0410), 8);  // level 5 rescaled
  const Record r17 = Factory(17);
  EXPECT_EQ(util::ReadU32Le(r17, 0x2838), 27000u);
  EXPECT_EQ(util::ReadU32Le(r17, 0x283C), 77400u);
  EXPECT_EQ(util::ReadU16Le(Factory(22), 0x3F4D), 1);
  EXPECT_EQ(util::ReadU16Le(Factory(22), 0x3F4F), 100);
  const Record r33 = Factory(33);
  for (uint32_t s : {0x0828u, 0x0860u}) {  // both structures A after the conversion: 41, 85, 60, 0, 10
    EXPECT_EQ(util::ReadU32Le(r33, s), 41u);
    EXPECT_EQ(util::ReadU32Le(r33, s + 4), 85u);
    EXPECT_EQ(util::ReadU32Le(r33, s + 8), 60u);
    EXPECT_EQ(util::ReadU32Le(r33, s + 12), 0u);
    EXPECT_EQ(util::ReadU32Le(r33, s + 16), 10u);
  }
}

TEST(FactoryWalk, StepTo4194FillsTheCorrectionSlotOnce) {
  ResetCorrectionSlotForTesting();
  const Record r = Factory(25);
  EXPECT_EQ(Row(26).upgrade(Record(Row(26).recordSize).data(), const_cast<uint8_t*>(r.data())), 1);
  const CorrectionSlot& slot = CurrentCorrectionSlot();
  ASSERT_TRUE(slot.filled);
  EXPECT_EQ(slot.values[0], 27000u);  // 0x284F
  EXPECT_EQ(slot.values[1], 77400u);  // 0x2853
  EXPECT_EQ(slot.values[2], 10800u);  // 0x273A
  const Record first = Up(26, r);
  const Record second = Up(26, r);  // a second pass: the slot stays, the record is the same
  EXPECT_EQ(first, second);
  EXPECT_EQ(slot.values[0], 27000u);
  ResetCorrectionSlotForTesting();
}

// ---- Fields of the oldest layout through the whole chain --------------------------------------------------
// Each field that the oldest layout (0x4167) already had and that the steps only carry must end up at the
// offset the current layout gives it, whatever bytes it holds, and come back from there to its oldest offset.
// This pins every shift of every step independently of the step descriptions; a wrong shift in a region whose
// defaults are zero shows here and nowhere else. Texts are checked up to their older field size minus one (a
// patterned text has no NUL and is cut on the way down). Fields that only go up: the second structure A (a
// copy of the first), the three entries (they come back as constants) and the code block's first byte
// (converted on the way down by the step to 0x419E).

struct OldestField {
  const char* name;
  uint32_t oldest;   // offset in the 0x4167 layout
  uint32_t current;  // offset in the current layout
  uint32_t len;
  bool back;  // also checked on the way down
};

constexpr OldestField kOldestFields[] = {
    {"Text0", 0x0000, 0x0000, 256, true},
    {"U32AfterProfile", 0x0518, 0x0824, 4, true},
    {"StructureA1Byte20", 0x051E, 0x083C, 1, true},
    {"StructureA1Byte28", 0x051F, 0x0844, 1, true},
    {"StructureA2Byte20", 0x051E, 0x0870, 1, false},
    {"StructureA2Byte28", 0x051F, 0x0878, 1, false},
    {"Entry1FromOlderEntry4", 0x0544, 0x0894, 9, false},
    {"Entry2FromOlderEntry3", 0x0538, 0x08A8, 9, false},
    {"Entry3FromOlderEntry2", 0x052C, 0x08BC, 9, false},
    {"ScriptSlots1To4", 0x0550, 0x08D4, 4 * 1536, true},
    {"Values15And15", 0x1D50, 0x26D4, 8, true},
    {"ByteAndFirstArray", 0x1D64, 0x26E8, 65, true},
    {"SecondArray", 0x1DA5, 0x272A, 64, true},
    {"Byte276A", 0x1DE5, 0x276A, 1, true},
    {"U32sAndThirdArray", 0x1DEA, 0x276B, 72, true},
    {"Array48", 0x1E32, 0x27B7, 192, true},
    {"U32Of20", 0x1EF3, 0x28B7, 4, true},
    {"ByteAndText128", 0x1F04, 0x28C4, 1 + 127, true},
    {"U32AndText64", 0x1F85, 0x29C5, 4 + 63, true},
    {"Text64", 0x1FC9, 0x2A09, 63, true},
    {"LowByteOfU32", 0x2018, 0x2A4C, 1, true},
    {"U32Of5000AndTwoBytes", 0x201C, 0x2A54, 6, true},
    {"Group1Text64", 0x2024, 0x2A60, 63, true},
    {"Group1Text32a", 0x2064, 0x2B60, 31, true},
    {"Group1Text32b", 0x2084, 0x2B80, 31, true},
    {"Group1Text256", 0x20A4, 0x2BA0, 255, true},
    {"PhotoEvents", 0x21A4, 0x2CA0, 1023, true},
    {"SyslogServer", 0x25A4, 0x30A0, 95, true},
    {"SyslogProtocol", 0x2604, 0x31A0, 4, true},
    {"Group2Text64", 0x2608, 0x31A8, 63, true},
    {"Group2Text32a", 0x2648, 0x32A8, 31, true},
    {"Group2Text32b", 0x2668, 0x32C8, 31, true},
    {"Group2Text256", 0x2688, 0x32E8, 255, true},
    {"Group2Text64b", 0x2788, 0x33E8, 63, true},
    {"Text367C", 0x27C8, 0x367C, 63, true},
    {"Text377C", 0x2808, 0x377C, 63, true},
    {"Text3A7C", 0x2948, 0x3A7C, 255, true},
    {"FourU32At3B7C", 0x2A48, 0x3B7C, 16, true},
    {"ThreeU32At3BA0", 0x2A6C, 0x3BA0, 12, true},
    {"CodeBlockFirstByte", 0x2A78, 0x3BB0, 1, false},
    {"CodeBlock101", 0x2A79, 0x3BB1, 101, true},
    {"CodeU32", 0x2AE0, 0x3C7C, 4, true},
    {"CodeText", 0x2AE4, 0x3C80, 16, true},
    {"AudioValues", 0x2AF8, 0x3C9C, 12, true},
};

TEST(OldestFields, LandAtTheirCurrentOffsetsAndComeBack) {
  const int last = static_cast<int>(SettingsMigrationTable().count) - 1;
  const Record oldest = Patterned(1, 5);
  Record up = oldest;
  for (int row = 2; row <= last; ++row)
    up = Up(row, std::move(up));
  const Record current = Patterned(last, 6);
  Record down = current;
  for (int row = last; row >= 2; --row)
    down = Down(row, std::move(down));
  for (const OldestField& f : kOldestFields) {
    SCOPED_TRACE(f.name);
    EXPECT_TRUE(
        std::equal(oldest.begin() + f.oldest, oldest.begin() + f.oldest + f.len, up.begin() + f.current))
        << "up";
    if (f.back) {
      EXPECT_TRUE(std::equal(current.begin() + f.current, current.begin() + f.current + f.len,
                             down.begin() + f.oldest))
          << "down";
    }
  }
}

}  // namespace
}  // namespace settings::testing_steps
