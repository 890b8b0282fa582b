#include "settings/layout_step.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "util/byte_codec.h"

namespace settings {
namespace {

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<uint8_t>(seed + 7 * i + 1);
  return v;
}

// ---- Checker: each fault a description can hold, one row each ---------------------------------------------

void Swap(std::span<const uint8_t> in, std::span<uint8_t> out) {
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = in[in.size() - 1 - i];
}

struct CheckCase {
  const char* name;
  std::vector<StepItem> items;
  uint32_t olderSize;
  uint32_t newerSize;
  const char* what;  // "" when sound
};

class CheckStepTest : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckStepTest, FindsTheFault) {
  const CheckCase& c = GetParam();
  const LayoutStep s{.row = 99, .olderSize = c.olderSize, .newerSize = c.newerSize, .items = c.items};
  const CheckResult r = CheckStep(s);
  EXPECT_EQ(r.ok, std::string(c.what).empty());
  EXPECT_STREQ(r.what, c.what);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CheckStepTest,
    testing::Values(
        CheckCase{"Sound", {Keep(0, 4), InsertU16(4, 7), Carry(4, 6, 4), Remove(8, 2)}, 10, 10, ""},
        CheckCase{"GapInNewer",
                  {Keep(0, 4), InsertU8(5, 1), Carry(4, 6, 4)},
                  8,
                  10,
                  "newer extents do not add up to the newer size"},
        CheckCase{"GapInOlder",
                  {Keep(0, 4), Carry(5, 4, 3)},
                  8,
                  7,
                  "older extents do not add up to the older size"},
        CheckCase{
            "ByteWrittenTwice", {Keep(0, 6), InsertU16(4, 1), Carry(6, 6, 2)}, 8, 8, "newer extents overlap"},
        CheckCase{"OlderByteAccountedTwice",
                  {Keep(0, 4), Remove(2, 2), Carry(4, 4, 4)},
                  8,
                  8,
                  "older extents overlap"},
        CheckCase{
            "CarryPastInputEnd", {Keep(0, 4), Duplicate(6, 4, 4)}, 4, 8, "carry reads outside the input"},
        CheckCase{"ExtentPastOutputEnd", {Keep(0, 4), InsertU32(4, 1)}, 4, 6, "extent outside its record"},
        CheckCase{"ValueTooWide", {Insert(0, 1, 256)}, 1, 1, "value does not fit its field"},
        CheckCase{"TextTooLong", {InsertText(0, 4, "udp!")}, 1, 4, "constant text does not fit its field"},
        CheckCase{"SpecialWindowOutsideInput",
                  {StepItem{{0, 4}, {0, 4}, Compute(Swap, 2, 4), CarryFrom(0)}},
                  4,
                  4,
                  "special reads outside the input"},
        CheckCase{"TextSourceOutsideInput", {Text(0, 8, 0, 8)}, 4, 8, "text source outside the input"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Interpreter ------------------------------------------------------------------------------------------

constexpr StepItem kMixed[] = {
    Text(0, 8, 0, 4),                   // cut to 3 bytes up; back into 8 bytes down
    Carry(8, 12, 4),                    // shifted by +4
    InsertU32(4, 0x11223344),           // new field
    InsertZero(8, 4),                   // new padding
    RestoreU16(12, 0xBEEF),             // removed field coming back as a constant
    Convert(14, 2, 16, 2, Swap, Swap),  // special both ways
};
constexpr LayoutStep kMixedStep{.row = 99, .olderSize = 16, .newerSize = 18, .items = kMixed};
static_assert(CheckStep(kMixedStep).ok);

TEST(ApplyStep, UpWritesEveryWayAndZeroesTheRest) {
  std::vector<uint8_t> older = Pattern(16, 0x40);
  std::memcpy(older.data(), "abcdefgh", 8);  // no NUL within the field
  std::vector<uint8_t> newer(18, 0xAA);      // garbage that must not survive
  const std::vector<uint8_t> before = older;

  ApplyStep(kMixedStep, Direction::Up, newer, older);

  EXPECT_EQ(older, before) << "input changed";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(newer.data()), 4), std::string("abc\0", 4));
  EXPECT_EQ(util::ReadU32Le(newer, 4), 0x11223344u);
  EXPECT_EQ(util::ReadU32Le(newer, 8), 0u);
  EXPECT_EQ(0, std::memcmp(newer.data() + 12, older.data() + 8, 4));
  EXPECT_EQ(newer[16], older[15]);
  EXPECT_EQ(newer[17], older[14]);
}

TEST(ApplyStep, DownRestoresConstantsAndCarriesBack) {
  std::vector<uint8_t> newer = Pattern(18, 0x10);
  std::memcpy(newer.data(), "xy\0z", 4);
  std::vector<uint8_t> older(16, 0xAA);

  ApplyStep(kMixedStep, Direction::Down, older, newer);

  EXPECT_EQ(std::string(reinterpret_cast<char*>(older.data()), 8), std::string("xy\0\0\0\0\0\0", 8));
  EXPECT_EQ(0, std::memcmp(older.data() + 8, newer.data() + 12, 4));
  EXPECT_EQ(util::ReadU16Le(older, 12), 0xBEEF);
  EXPECT_EQ(older[14], newer[17]);
  EXPECT_EQ(older[15], newer[16]);
}

TEST(ApplyStep, SpecialSeesOnlyItsWindow) {
  // The window is [2, 5) of the input; the special sees it relative to its start.
  static std::vector<uint8_t> seen;
  constexpr SpecialFn kRecord = [](std::span<const uint8_t> in, std::span<uint8_t> out) {
    seen.assign(in.begin(), in.end());
    out[0] = static_cast<uint8_t>(in.size());
  };
  const StepItem items[] = {StepItem{{0, 6}, {0, 1}, Compute(kRecord, 2, 3), Way{}}};
  const LayoutStep s{.row = 99, .olderSize = 6, .newerSize = 1, .items = items};
  ASSERT_TRUE(CheckStep(s).ok);
  const std::vector<uint8_t> older = {1, 2, 3, 4, 5, 6};
  std::vector<uint8_t> newer(1);
  ApplyStep(s, Direction::Up, newer, older);
  EXPECT_EQ(seen, (std::vector<uint8_t>{3, 4, 5}));
  EXPECT_EQ(newer[0], 3);
}

}  // namespace
}  // namespace settings
