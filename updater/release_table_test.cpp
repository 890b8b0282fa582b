#include "updater/release_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "util/byte_codec.h"

namespace updater {

namespace {

using Header = std::array<uint8_t, 116>;

// Header offsets of the data versions, by name.
enum Section : size_t {
  kSettings = 48,
  kNetwork = 52,
  kTime = 56,
  kAlias = 60,
  kApartment = 64,
  kRoute = 68,
  kVLan = 72,
  kPeriph = 76,
  kNfc = 80,
  kDigital = 84,
  kKeypad = 88,
  kUkd = 92,
  kGeneral = 96,
  kAliasSettings = 100,
  kExtra0 = 104,
  kExtra2 = 112,
};

Header MakeHeader(uint64_t crc, const std::vector<std::pair<size_t, uint32_t>>& versions = {}) {
  Header h{};
  util::WriteU64Le(h, 32, crc);
  for (auto [off, v] : versions)
    util::WriteU32Le(h, off, v);
  return h;
}

image::FirmwareHeader Of(const Header& h) {
  return image::FirmwareHeader(h);
}

TEST(ReleaseTable, IdentitiesAreDistinctAndNotZero) {
  std::set<uint64_t> ids;
  for (const ReleaseVersions& r : ReleaseTable) {
    ids.insert(r.releaseId1);
    ids.insert(r.releaseId2);
  }
  EXPECT_EQ(ids.size(), 26u);
  EXPECT_EQ(ids.count(0), 0u);
}

TEST(ReleaseTable, IdentifiesEitherIdentityOfEveryRow) {
  for (int i = 0; i < kReleaseCount; ++i) {
    EXPECT_EQ(IdentifyRelease(Of(MakeHeader(ReleaseTable[i].releaseId1))), &ReleaseTable[i]) << i;
    EXPECT_EQ(IdentifyRelease(Of(MakeHeader(ReleaseTable[i].releaseId2))), &ReleaseTable[i]) << i;
  }
  EXPECT_EQ(IdentifyRelease(Of(MakeHeader(0x0123456789ABCDEFULL))), nullptr);
}

TEST(ReleaseTable, RowFourPublishesItsVersions) {
  // The versions of row 4 as the main panel application receives them.
  const DowngradeVersions d(ReleaseTable[4]);
  char buf[1028];
  ASSERT_GT(d.ToJsonString(buf, 1024), 0);
  EXPECT_STREQ(
      buf,
      R"({"settings":270730537,"networkSettings":807600406,"timeSettings":5,"callerAlias":8,)"
      R"("apartmentRange":2686586920,"route":7,"vLan":6,"periphBoardSettings":270730023,"nfcSettings":3,)"
      R"("digitalStates":1,"keypadSettings":3,"ukdSettings":539165974,"generalStates":1,)"
      R"("callerAliasSettings":4045668609})");
  EXPECT_EQ(ReleaseTable[4].reserved, 0u);
  EXPECT_EQ(ReleaseTable[4].extraVersions[2], 0xF1240101u);
}

TEST(ReleaseTable, DowngradeVersionsWithoutRecordAreZero) {
  DowngradeVersions d;
  EXPECT_EQ(d.settings.Value(), 0u);
  EXPECT_EQ(d.callerAliasSettings.Value(), 0u);
  DowngradeVersions parsed;
  ASSERT_NE(parsed.FromJsonString(R"({"route":9})", -1), 0);
  EXPECT_EQ(parsed.route.Value(), 9u);
}

struct AutoCase {
  const char* name;
  std::vector<std::pair<size_t, uint32_t>> versions;
  bool downgrade;
};

class AutoDowngrade : public testing::TestWithParam<AutoCase> {};

TEST_P(AutoDowngrade, CrossesThresholdOnlyBelowIt) {
  const AutoCase& c = GetParam();
  EXPECT_EQ(BuildAutoDowngrade(Of(MakeHeader(1, c.versions))).has_value(), c.downgrade);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutoDowngrade,
    testing::Values(AutoCase{"AllZero", {}, false},
                    AutoCase{"SettingsBelow", {{kSettings, 0x10250505}}, true},
                    AutoCase{"SettingsEqual", {{kSettings, 0x10250506}}, false},
                    AutoCase{"SettingsAbove", {{kSettings, 0x10250507}}, false},
                    AutoCase{"OnlyDigitalStates", {{kDigital, 1}}, false},
                    AutoCase{"NoThresholdSections", {{kGeneral, 1}, {kExtra0, 1}, {kExtra2, 1}}, false},
                    AutoCase{"TimeFour", {{kTime, 4}}, true}, AutoCase{"TimeSix", {{kTime, 6}}, false},
                    AutoCase{"LastThresholdSection", {{kAliasSettings, 0x20240523}}, true},
                    AutoCase{"UkdBelowOthersAbove", {{kSettings, 0x10250600}, {kUkd, 0x20250525}}, true},
                    AutoCase{"AllAtThreshold",
                             {{kSettings, 0x10250506},
                              {kNetwork, 0x30240416},
                              {kTime, 5},
                              {kAlias, 0x20250528},
                              {kApartment, 0xA0221028},
                              {kRoute, 7},
                              {kVLan, 6},
                              {kPeriph, 0x10250318},
                              {kNfc, 3},
                              {kKeypad, 0x20250307},
                              {kUkd, 0x20250526},
                              {kAliasSettings, 0x20240524}},
                             false}),
    [](const testing::TestParamInfo<AutoCase>& i) { return std::string(i.param.name); });

TEST(ReleaseTable, AutoDowngradeCarriesEveryHeaderVersion) {
  // Distinct values per word show that each header word lands in its own field.
  Header h = MakeHeader(1);
  for (int i = 0; i < 17; ++i)
    util::WriteU32Le(h, 48 + 4 * i, 0x100 + i);
  util::WriteU32Le(h, kSettings, 1);  // crosses the threshold
  const auto r = BuildAutoDowngrade(Of(h));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->releaseId1, 0u);
  EXPECT_EQ(r->releaseId2, 0u);
  const uint32_t got[] = {r->settings,
                          r->networkSettings,
                          r->timeSettings,
                          r->callerAlias,
                          r->apartmentRange,
                          r->route,
                          r->vLan,
                          r->periphBoardSettings,
                          r->nfcSettings,
                          r->digitalStates,
                          r->keypadSettings,
                          r->ukdSettings,
                          r->generalStates,
                          r->callerAliasSettings,
                          r->extraVersions[0],
                          r->extraVersions[1],
                          r->extraVersions[2]};
  EXPECT_EQ(got[0], 1u);
  for (int i = 1; i < 17; ++i)
    EXPECT_EQ(got[i], 0x100u + i) << i;
}

}  // namespace

}  // namespace updater
