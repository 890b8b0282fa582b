// Rows 38 to 74 of the version table: conversions at their limits, round trips on patterned records, and the
// record built from defaults walked up and each step back down. The hand-written steps (rows 63, 65, 69, 74)
// have their own tests beside their sources; here they take part in the walks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "settings/steps/default_texts.h"
#include "settings/steps/step_declarations.h"
#include "settings/steps/step_walk.h"
#include "util/byte_codec.h"
#include "util/text_copy.h"

namespace settings::testing_steps {
namespace {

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
void WriteText(Record& r, uint32_t off, uint32_t size, const std::string& s) {
  util::WriteField(std::span<uint8_t>(r).subspan(off, size), s.c_str());
}
std::string ReadText(const Record& r, uint32_t off, uint32_t size) {
  return util::ReadField(std::span<const uint8_t>(r).subspan(off, size));
}

// ---- Value conversions ------------------------------------------------------------------------------------
// Each case writes up to four values (little-endian, `width` bytes each) into a patterned input record of the
// step's input layout, runs the converter and reads the values at the output offsets.

enum class Dir { Up, Down };

struct Put {
  uint32_t off;
  int width;
  uint32_t value;
};

struct ConversionCase {
  const char* name;
  int row;
  Dir dir;
  std::vector<Put> in;
  std::vector<Put> want;
};

class LateConversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(LateConversion, GivesTheDocumentedValue) {
  const ConversionCase& c = GetParam();
  Record in = Patterned(c.dir == Dir::Up ? c.row - 1 : c.row, 5);
  for (const Put& p : c.in)
    WriteN(in, p.off, p.width, p.value);
  const Record out = c.dir == Dir::Up ? Up(c.row, in) : Down(c.row, in);
  for (const Put& p : c.want) {
    EXPECT_EQ(ReadN(out, p.off, p.width), p.value) << std::hex << "at 0x" << p.off;
  }
}

constexpr uint32_t I(int32_t v) {
  return static_cast<uint32_t>(v);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LateConversion,
    testing::Values(
        // row 44: level rescale, rounded to nearest, held to 0..15
        ConversionCase{"Row44_Default8Gives10", 44, Dir::Up, {{0x0410, 4, 8}}, {{0x0410, 4, 10}}},
        ConversionCase{"Row44_Profile2", 44, Dir::Up, {{0x39F4, 4, 7}}, {{0x39F4, 4, 8}}},
        ConversionCase{"Row44_ZeroIsNegative", 44, Dir::Up, {{0x0410, 4, 0}}, {{0x0410, 4, 0}}},
        ConversionCase{"Row44_OneRoundsToZero", 44, Dir::Up, {{0x0410, 4, 1}}, {{0x0410, 4, 0}}},
        ConversionCase{"Row44_ThreeRoundsUp", 44, Dir::Up, {{0x0410, 4, 3}}, {{0x0410, 4, 3}}},
        ConversionCase{"Row44_15Capped", 44, Dir::Up, {{0x0410, 4, 15}}, {{0x0410, 4, 15}}},
        ConversionCase{"Row44_NegativeGives0", 44, Dir::Up, {{0x0410, 4, I(-40)}}, {{0x0410, 4, 0}}},
        ConversionCase{"Row44_HugeGives15", 44, Dir::Up, {{0x39F4, 4, 0x7FFFFFFF}}, {{0x39F4, 4, 15}}},
        ConversionCase{"Row44_Down10Gives8", 44, Dir::Down, {{0x0410, 4, 10}}, {{0x0410, 4, 8}}},
        ConversionCase{"Row44_Down0Gives1", 44, Dir::Down, {{0x39F4, 4, 0}}, {{0x39F4, 4, 1}}},
        ConversionCase{"Row44_Down15Gives11", 44, Dir::Down, {{0x0410, 4, 15}}, {{0x0410, 4, 11}}},
        ConversionCase{"Row44_DownHugeGives15", 44, Dir::Down, {{0x0410, 4, 100}}, {{0x0410, 4, 15}}},
        ConversionCase{"Row44_DownNegativeGives0", 44, Dir::Down, {{0x0410, 4, I(-7)}}, {{0x0410, 4, 0}}},
        // row 46: the flag moves and is inverted (the whole byte XOR 1)
        ConversionCase{"Row46_ZeroGivesOne", 46, Dir::Up, {{0x3E0C, 1, 0}}, {{0x2884, 1, 1}, {0x2885, 3, 0}}},
        ConversionCase{"Row46_FiveGivesFour", 46, Dir::Up, {{0x3E0C, 1, 5}}, {{0x2884, 1, 4}}},
        ConversionCase{"Row46_Down", 46, Dir::Down, {{0x2884, 1, 1}}, {{0x3E0C, 1, 0}, {0x3E0D, 3, 0}}},
        // row 61: one u32 carried twice; back only when both copies agree
        ConversionCase{"Row61_Twice",
                       61,
                       Dir::Up,
                       {{0x3F04, 4, 0xA1B2C3D4}},
                       {{0x3F08, 4, 0xA1B2C3D4}, {0x3F0C, 4, 0xA1B2C3D4}, {0x3F18, 4, 0}}},
        ConversionCase{
            "Row61_DownEqual", 61, Dir::Down, {{0x3F08, 4, 77}, {0x3F0C, 4, 77}}, {{0x3F04, 4, 77}}},
        ConversionCase{
            "Row61_DownDiffer", 61, Dir::Down, {{0x3F08, 4, 77}, {0x3F0C, 4, 78}}, {{0x3F04, 4, 0}}},
        // row 72: the new flag of the array's first element; kinds 10 to 13 reset all four on the way down
        ConversionCase{
            "Row72_LowByteSet", 72, Dir::Up, {{0x2729, 4, 0x00000001}}, {{0x2729, 1, 1}, {0x272A, 4, 1}}},
        ConversionCase{"Row72_LowByteClear", 72, Dir::Up, {{0x2729, 4, 0x01010100}}, {{0x2729, 1, 0}}},
        ConversionCase{"Row72_DownKind10ResetsAll",
                       72,
                       Dir::Down,
                       {{0x0890, 4, 1}, {0x08A4, 4, 2}, {0x08B8, 4, 10}, {0x08CC, 4, 4}},
                       {{0x0890, 4, 7}, {0x08A4, 4, 6}, {0x08B8, 4, 3}, {0x08CC, 4, 3}}},
        ConversionCase{"Row72_DownKind13ResetsAll",
                       72,
                       Dir::Down,
                       {{0x0890, 4, 13}, {0x08A4, 4, 2}, {0x08B8, 4, 8}, {0x08CC, 4, 4}},
                       {{0x0890, 4, 7}, {0x08A4, 4, 6}, {0x08B8, 4, 3}, {0x08CC, 4, 3}}},
        ConversionCase{"Row72_DownKinds9And14Kept",
                       72,
                       Dir::Down,
                       {{0x0890, 4, 9}, {0x08A4, 4, 14}, {0x08B8, 4, 1}, {0x08CC, 4, 5}},
                       {{0x0890, 4, 9}, {0x08A4, 4, 14}, {0x08B8, 4, 1}, {0x08CC, 4, 5}}},
        ConversionCase{"Row72_Down2Gives1", 72, Dir::Down, {{0x28BF, 1, 2}}, {{0x28BE, 1, 1}}},
        ConversionCase{"Row72_Down3Kept", 72, Dir::Down, {{0x28BF, 1, 3}}, {{0x28BE, 1, 3}}},
        ConversionCase{"Row72_DownDrops08D1", 72, Dir::Down, {{0x08D1, 1, 9}}, {{0x08D1, 1, 0}}},
        // row 73: the flag moves to the end block; the i32 is carried twice and comes back from the first
        ConversionCase{"Row73_Moves",
                       73,
                       Dir::Up,
                       {{0x28BB, 1, 0x5A}, {0x4AA3, 1, 0x33}, {0x4AA4, 4, I(-76)}},
                       {{0x4ABE, 1, 0x5A},
                        {0x4AA1, 1, 0x33},
                        {0x4AA2, 4, I(-76)},
                        {0x4AAE, 4, I(-76)},
                        {0x478A, 2, 161}}},
        ConversionCase{"Row73_DownFromFirstCopy",
                       73,
                       Dir::Down,
                       {{0x4AA2, 4, 11}, {0x4AAE, 4, 22}},
                       {{0x4AA4, 4, 11}, {0x4AA2, 1, 0}, {0x4AAB, 2, 0}}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Text conversions -------------------------------------------------------------------------------------

constexpr uint32_t kSlot5 = 0x20D8;  // script slot 5 in the layouts of row 42
constexpr uint32_t kSlotBytes = 1536;

TEST(LateTexts, Row42EmptiesOnlyTheExactUnlockScript) {
  Record in = Patterned(41, 2);
  WriteText(in, kSlot5, kSlotBytes, defaults::kUnlockScript);
  Record out = Up(42, in);
  EXPECT_EQ(out[kSlot5], 0);
  EXPECT_EQ(0, std::memcmp(out.data() + kSlot5 + 1, in.data() + kSlot5 + 1, kSlotBytes - 1))
      << "the rest of the slot is carried";

  WriteText(in, kSlot5, kSlotBytes, std::string(defaults::kUnlockScript) + " ");
  out = Up(42, in);
  EXPECT_EQ(ReadText(out, kSlot5, kSlotBytes), std::string(defaults::kUnlockScript) + " ");
}

TEST(LateTexts, Row42DownWritesTheScriptIntoAnEmptySlotOnly) {
  Record in = Patterned(42, 2);
  in[kSlot5] = 0;
  Record out = Down(42, in);
  EXPECT_EQ(ReadText(out, kSlot5, kSlotBytes), defaults::kUnlockScript);
  const size_t n = sizeof(defaults::kUnlockScript);
  EXPECT_EQ(0, std::memcmp(out.data() + kSlot5 + n, in.data() + kSlot5 + n, kSlotBytes - n));

  WriteText(in, kSlot5, kSlotBytes, "void x(){}");
  out = Down(42, in);
  EXPECT_EQ(ReadText(out, kSlot5, kSlotBytes), "void x(){}");
}

TEST(LateTexts, Row50EmptiesUndefButNotUndefined) {
  Record in = Patterned(49, 4);
  WriteText(in, 0x0000, 513, "undef");
  Record out = Up(50, in);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(0, std::memcmp(out.data() + 1, in.data() + 1, 512));

  WriteText(in, 0x0000, 513, "undefined");
  EXPECT_EQ(ReadText(Up(50, in), 0x0000, 513), "undefined");
  WriteText(in, 0x0000, 513, "undef");
  EXPECT_EQ(ReadText(Down(50, in), 0x0000, 513), "undef") << "the way down is a plain copy";
}

TEST(LateTexts, Row59FlagsAnEmptyTextAndEmptiesItOnTheWayDown) {
  Record in = Patterned(58, 6);
  in[0x287E] = 0;
  EXPECT_EQ(Up(59, in)[0x28C5], 1);
  WriteText(in, 0x287E, 64, "text");
  EXPECT_EQ(Up(59, in)[0x28C5], 0);

  Record newer = Patterned(59, 6);
  WriteText(newer, 0x287E, 64, "kept");
  newer[0x28C5] = 0;
  EXPECT_EQ(ReadText(Down(59, newer), 0x287E, 64), "kept");
  newer[0x28C5] = 7;
  const Record older = Down(59, newer);
  EXPECT_EQ(older[0x287E], 0);
  EXPECT_EQ(0, std::memcmp(older.data() + 0x287F, newer.data() + 0x287F, 63));
}

// ---- Round trips on patterned records ---------------------------------------------------------------------
// Upgrade then downgrade gives back every byte of the older record except where the step is documented to
// give something else (offsets of the older layout).

Record RandomRecord(int row, uint32_t seed) {
  std::mt19937 rng(seed * 7919u + static_cast<uint32_t>(row));
  Record r(Row(row).recordSize);
  for (auto& b : r)
    b = static_cast<uint8_t>(rng());
  return r;
}

class LateRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(LateRoundTrip, PatternedRecordComesBack) {
  const RoundTripCase& c = GetParam();
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
    // Two patterned records (no zero byte), then random ones (zero bytes, empty texts).
    const Record older = seed <= 2 ? Patterned(c.row - 1, seed) : RandomRecord(c.row - 1, seed);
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
    Rows, LateRoundTrip,
    testing::Values(
        RoundTripCase{38, {{0x2A16, 1, Back::Zero}}}, RoundTripCase{39, {}},
        RoundTripCase{40, {{0x3964, 4, Back::Value, 100}}}, RoundTripCase{41, {{0x2A09, 1, Back::Zero}}},
        RoundTripCase{42, {}},
        RoundTripCase{43, {{0x08AB, 1, Back::Zero}, {0x08BF, 1, Back::Zero}, {0x08D3, 1, Back::Zero}}},
        RoundTripCase{44, {{0x0410, 4, Back::Converted}, {0x39F4, 4, Back::Converted}}},
        RoundTripCase{45, {}}, RoundTripCase{46, {{0x3E0D, 3, Back::Zero}}},
        RoundTripCase{47, {{0x2885, 1, Back::Zero}}}, RoundTripCase{48, {{0x3E92, 2, Back::Zero}}},
        RoundTripCase{49, {}}, RoundTripCase{50, {}}, RoundTripCase{51, {{0x3F27, 1, Back::Zero}}},
        RoundTripCase{52, {{0x28C6, 1, Back::Zero}}}, RoundTripCase{53, {}},
        RoundTripCase{54, {{0x28C6, 1, Back::Zero}}}, RoundTripCase{55, {{0x28C6, 1, Back::Zero}}},
        RoundTripCase{56, {{0x0821, 1, Back::Zero}, {0x2A5B, 1, Back::Zero}, {0x3EAD, 1, Back::Zero}}},
        RoundTripCase{57, {}}, RoundTripCase{58, {{0x28C7, 1, Back::Zero}}}, RoundTripCase{59, {}},
        RoundTripCase{60, {{0x26EC, 4, Back::Value, 3}, {0x3F39, 1, Back::Zero}}}, RoundTripCase{61, {}},
        RoundTripCase{62, {}},
        // row 63: both D differ from -1, so the second profile is kept and comes back as both profiles
        RoundTripCase{63,
                      {{0x0410, 4, Back::Converted},
                       {0x0414, 0x0822 - 0x0414, Back::CopyOf, 0x3AB0},
                       {0x0822, 2, Back::Zero},
                       {0x3AAC, 4, Back::Converted},
                       {0x3EBE, 2, Back::Zero},
                       {0x3F20, 8, Back::Converted},
                       {0x3F4A, 2, Back::Zero}}},
        RoundTripCase{64, {{0x3B4E, 2, Back::Zero}}},
        RoundTripCase{65, {{0x3AC5, 3, Back::Zero}, {0x3B31, 4, Back::Converted}, {0x3B52, 2, Back::Zero}}},
        RoundTripCase{66, {}}, RoundTripCase{67, {{0x28C9, 1, Back::Zero}}},
        RoundTripCase{68, {{0x43BD, 1, Back::Zero}}},
        RoundTripCase{69,
                      {{0x085A, 4, Back::Converted},
                       {0x085E, 2, Back::Zero},
                       {0x0892, 4, Back::Converted},
                       {0x0896, 2, Back::Zero},
                       {0x08DA, 2, Back::Zero},
                       {0x3AD6, 65, Back::Converted},  // the model text (its own tests)
                       {0x3B17, 1, Back::Zero},
                       {0x3B26, 2, Back::Zero},
                       {0x4546, 2, Back::Zero}}},
        RoundTripCase{70, {}}, RoundTripCase{71, {{0x28C2, 1, Back::Zero}, {0x2A4F, 1, Back::Zero}}},
        RoundTripCase{72, {{0x08D1, 1, Back::Zero}, {0x28BE, 1, Back::Converted}, {0x28C3, 1, Back::Zero}}},
        RoundTripCase{73,
                      {{0x28C5, 3, Back::Zero},
                       {0x478E, 2, Back::Zero},
                       {0x4AA2, 1, Back::Zero},
                       {0x4AA8, 8, Back::Zero}}},
        RoundTripCase{74,
                      {{0x0890, 4, Back::Converted},
                       {0x08A4, 4, Back::Converted},
                       {0x08B8, 4, Back::Converted},
                       {0x08CC, 4, Back::Converted},
                       {0x08D1, 3, Back::Zero},
                       {0x2A5D, 3, Back::Zero},
                       {0x45D2, 2, Back::Zero}}}),
    [](const auto& p) { return "Row" + std::to_string(p.param.row); });

// ---- The record built from defaults -----------------------------------------------------------------------
// Walking the defaults up and each step back down gives the record before the step, except where a step
// converts a default in a way that does not come back.

struct FactoryCase {
  int row;
  std::vector<Exception> exceptions;  // Value only, offsets of row-1's layout
};

class LateFactoryWalk : public testing::TestWithParam<FactoryCase> {};

TEST_P(LateFactoryWalk, DowngradeGivesTheRecordBeforeTheStep) {
  const FactoryCase& c = GetParam();
  const Record before = Factory(c.row - 1);
  const Record back = Down(c.row, Up(c.row, before));
  Record want = before;
  for (const Exception& x : c.exceptions)
    WriteN(want, x.off, static_cast<int>(x.len), x.value);
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(back[i], want[i]) << "row " << c.row << " at older 0x" << std::hex << i;
  }
}

std::vector<FactoryCase> LateFactoryCases() {
  std::vector<FactoryCase> cases;
  for (int row = 38; row <= 74; ++row)
    cases.push_back({row, {}});
  auto at = [&](int row) -> std::vector<Exception>& { return cases[row - 38].exceptions; };
  at(63) = {{0x3AAC, 4, Back::Value, 7}};    // level 8 of profile 2: L 10 scaled by 10 / 15 gives 7
  at(65) = {{0x3B33, 2, Back::Value, 800}};  // table mode 0: the range comes back as 1 to 800
  at(74) = {{0x08CC, 4, Back::Value, 2}};    // the fourth kind 3 was forced to 2
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Rows, LateFactoryWalk, testing::ValuesIn(LateFactoryCases()),
                         [](const auto& p) { return "Row" + std::to_string(p.param.row); });

// ---- Hand-written converters against their step descriptions ---------------------------------------------
// Where the description of a hand-written step fills an output byte itself (a carry, a constant), the
// hand-written converter must give the same byte: the description's accounting of the hand-written steps
// is what their regular downgrades are built from.

const LayoutStep* Description(int row) {
  for (const steps::StepFile& f : steps::kStepFiles) {
    if (f.description().row == row)
      return &f.description();
  }
  return nullptr;
}

void ExpectAgrees(int row, Direction dir) {
  const LayoutStep* step = Description(row);
  ASSERT_NE(step, nullptr);
  const bool up = dir == Direction::Up;
  const Record in = Patterned(up ? row - 1 : row, 11);
  Record interpreted(up ? step->newerSize : step->olderSize);
  ApplyStep(*step, dir, interpreted, in);
  const Record converted = up ? Up(row, in) : Down(row, in);
  for (const StepItem& it : step->items) {
    const Extent& e = up ? it.newer : it.older;
    if ((up ? it.up : it.down).fill == Fill::Zero)
      continue;
    for (uint32_t i = e.off; i < e.off + e.len; ++i) {
      ASSERT_EQ(converted[i], interpreted[i])
          << "row " << row << (up ? " up" : " down") << " at 0x" << std::hex << i;
    }
  }
}

TEST(HandWrittenSteps, AgreeWithTheirDescriptions) {
  for (int row : {63, 65, 69, 74})
    ExpectAgrees(row, Direction::Up);
  ExpectAgrees(69, Direction::Down);
}

// ---- Fields added by rows 38 to 74, at their places in the current layout ---------------------------------
// A patterned record of the layout before the step (no zero byte anywhere) walked up to the current layout:
// the field that the step adds holds its value at the offset the current layout names, so an insert at the
// wrong place shows even where the defaults around it are 0.

struct AddedField {
  int row;
  uint32_t off;  // current layout
  int width;
  uint32_t value;
};

Record ToCurrent(int fromRow, uint32_t seed) {
  Record r = Patterned(fromRow, seed);
  for (int row = fromRow + 1; row <= 74; ++row)
    r = Up(row, std::move(r));
  return r;
}

TEST(LateAddedFields, LandWhereTheCurrentLayoutSays) {
  const AddedField fields[] = {
      {38, 0x2A5A, 1, 0},          {41, 0x2A49, 1, 0},          {43, 0x089D, 1, 0},
      {43, 0x08B1, 1, 0},          {43, 0x08C5, 1, 1},          {43, 0x4744, 4, 0},
      {43, 0x4764, 4, 0},          {45, 0x28BC, 1, 1},          {47, 0x2877, 4, 0},
      {47, 0x28BE, 1, 1},          {51, 0x3D91, 1, 0},          {53, 0x45D4, 4, 0x00030300},
      {55, 0x28BF, 1, 0},          {56, 0x2A5B, 1, 0},          {56, 0x3D58, 4, 0},
      {56, 0x3D5C, 4, 0},          {57, 0x3D92, 1, 6},          {58, 0x28C0, 1, 1},
      {59, 0x28BD, 1, 0},          {59, 0x3C94, 4, 1000},       {59, 0x3C98, 4, 5},
      {60, 0x3CD0, 1, 0},          {60, 0x3D93, 1, 0},          {61, 0x2A5C, 1, 0},
      {61, 0x3D68, 4, 0},          {62, 0x08D0, 1, 0},          {63, 0x040C, 4, 15},
      {63, 0x3CC0, 4, 15},         {63, 0x3D70, 4, 15},         {64, 0x3CC4, 1, 0},
      {64, 0x4784, 2, 554},        {65, 0x3CC5, 4, 63},         {66, 0x45DC, 2, 0x0100},
      {67, 0x28C1, 1, 0},          {67, 0x45E0, 2, 0x0100},     {67, 0x45E4, 4, 1712880000},
      {67, 0x45E8, 4, 1744416000}, {67, 0x45EC, 4, 0},          {67, 0x45F0, 4, 0},
      {67, 0x45F4, 2, 0},          {67, 0x45F6, 4, 0x01010101}, {67, 0x45FA, 3, 0x010101},
      {68, 0x45FD, 1, 0},          {69, 0x4786, 2, 80},         {69, 0x4788, 2, 443},
      {69, 0x478E, 2, 0x0505},     {69, 0x4790, 3, 0x010101},   {69, 0x4793, 4, 0},
      {69, 0x47F0, 4, 0},          {70, 0x31A4, 1, 6},          {70, 0x387C, 4, 0},
      {70, 0x3A78, 4, 0},          {70, 0x47F4, 4, 0},          {70, 0x4A98, 4, 0},
      {71, 0x28C2, 1, 1},          {71, 0x2A4F, 1, 1},          {71, 0x4A9C, 2, 0x0100},
      {71, 0x4AA1, 1, 0},          {71, 0x4AA2, 4, 0xFFFFFFB4}, {71, 0x4AAE, 4, 0xFFFFFFB4},
      {72, 0x2729, 1, 1},          {72, 0x28C3, 1, 0},          {72, 0x2A50, 1, 0},
      {73, 0x478A, 2, 161},        {73, 0x4AA9, 1, 0},          {73, 0x4AAD, 1, 0},
      {73, 0x4AB8, 4, 0x01010101}, {73, 0x4ABC, 2, 0x0001},     {73, 0x4ABF, 1, 0},
      {73, 0x4AC0, 4, 0},          {73, 0x4AFC, 4, 0},          {74, 0x2A5D, 1, 0},
      {74, 0x3D7D, 2, 200},
  };
  for (const AddedField& f : fields) {
    const Record r = ToCurrent(f.row - 1, 3);
    EXPECT_EQ(ReadN(r, f.off, f.width), f.value) << "row " << f.row << std::hex << " at 0x" << f.off;
  }
}

}  // namespace
}  // namespace settings::testing_steps
