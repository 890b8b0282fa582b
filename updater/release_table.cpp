#include "updater/release_table.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "bus/bus_client.h"
#include "bus/topic_catalogue.h"

namespace updater {

namespace {

using image::FirmwareHeader;

// Versions shared by all known releases.
constexpr uint32_t kNetwork = 0x30230116, kTime = 5, kAlias = 8, kApartment = 0xA0221028, kRoute = 7,
                   kVLan = 6, kAliasSettings = 0xF1240101, kNfc = 3, kDigital = 1, kKeypad = 3, kGeneral = 1;

ReleaseVersions Row(uint64_t id1, uint64_t id2, uint32_t settings, uint32_t periph, uint32_t ukd) {
  return ReleaseVersions{
      .releaseId1 = id1,
      .releaseId2 = id2,
      .settings = settings,
      .networkSettings = kNetwork,
      .timeSettings = kTime,
      .callerAlias = kAlias,
      .apartmentRange = kApartment,
      .route = kRoute,
      .vLan = kVLan,
      .callerAliasSettings = kAliasSettings,
      .extraVersions = {kAliasSettings, kAliasSettings, kAliasSettings},
      .periphBoardSettings = periph,
      .nfcSettings = kNfc,
      .digitalStates = kDigital,
      .keypadSettings = kKeypad,
      .ukdSettings = ukd,
      .generalStates = kGeneral,
      .reserved = 0,
  };
}

// The image identities (imageCrc64) of the known releases, two per release, oldest release first, from the
// release data (image/release_pins.h).
#define ID(n) image::ReleaseIdentityOf(n).id1, image::ReleaseIdentityOf(n).id2

// The published versions in header order: data version i of a header is field kVersionFields[i] of a record
// and member kJsonMembers[i], named image::kDataVersionNames[i], of its JSON object.
constexpr uint32_t ReleaseVersions::*kVersionFields[] = {
    &ReleaseVersions::settings,      &ReleaseVersions::networkSettings,     &ReleaseVersions::timeSettings,
    &ReleaseVersions::callerAlias,   &ReleaseVersions::apartmentRange,      &ReleaseVersions::route,
    &ReleaseVersions::vLan,          &ReleaseVersions::periphBoardSettings, &ReleaseVersions::nfcSettings,
    &ReleaseVersions::digitalStates, &ReleaseVersions::keypadSettings,      &ReleaseVersions::ukdSettings,
    &ReleaseVersions::generalStates, &ReleaseVersions::callerAliasSettings,
};
static_assert(std::size(kVersionFields) == image::kPublishedDataVersionCount);
static_assert(image::kPublishedDataVersionCount + std::size(ReleaseVersions{}.extraVersions) ==
              FirmwareHeader::kDataVersionCount);

constexpr platform::JsonU32Value DowngradeVersions::*kJsonMembers[] = {
    &DowngradeVersions::settings,       &DowngradeVersions::networkSettings,
    &DowngradeVersions::timeSettings,   &DowngradeVersions::callerAlias,
    &DowngradeVersions::apartmentRange, &DowngradeVersions::route,
    &DowngradeVersions::vLan,           &DowngradeVersions::periphBoardSettings,
    &DowngradeVersions::nfcSettings,    &DowngradeVersions::digitalStates,
    &DowngradeVersions::keypadSettings, &DowngradeVersions::ukdSettings,
    &DowngradeVersions::generalStates,  &DowngradeVersions::callerAliasSettings,
};
static_assert(std::size(kJsonMembers) == image::kPublishedDataVersionCount);

// This build's thresholds: a section whose incoming version is not 0 and below its threshold needs a
// downgrade.
struct Threshold {
  uint32_t ReleaseVersions::*field;
  uint32_t threshold;
};
constexpr Threshold kThresholds[] = {
    {&ReleaseVersions::settings, 0x10250506},
    {&ReleaseVersions::networkSettings, 0x30240416},
    {&ReleaseVersions::timeSettings, 5},
    {&ReleaseVersions::callerAlias, 0x20250528},
    {&ReleaseVersions::apartmentRange, 0xA0221028},
    {&ReleaseVersions::route, 7},
    {&ReleaseVersions::vLan, 6},
    {&ReleaseVersions::periphBoardSettings, 0x10250318},
    {&ReleaseVersions::nfcSettings, 3},
    {&ReleaseVersions::keypadSettings, 0x20250307},
    {&ReleaseVersions::ukdSettings, 0x20250526},
    {&ReleaseVersions::callerAliasSettings, 0x20240524},
};

}  // namespace

const ReleaseVersions ReleaseTable[kReleaseCount] = {
    Row(ID(0), 0x10230127, 8, 3),
    Row(ID(1), 0x10230207, 8, 3),
    Row(ID(2), 0x10230207, 8, 3),
    Row(ID(3), 0x10230419, 0x10230327, 3),
    Row(ID(4), 0x10230529, 0x10230327, 0x20230516),
    Row(ID(5), 0x10230629, 0x10230327, 0x20230608),
    Row(ID(6), 0x10230718, 0x10230327, 0x20230608),
    Row(ID(7), 0x10230831, 0x10230823, 0x20230608),
    Row(ID(8), 0x10230831, 0x10230823, 0x20230608),
    Row(ID(9), 0x10231018, 0x10230823, 0x20231018),
    Row(ID(10), 0x10231123, 0x10230823, 0x20231018),
    Row(ID(11), 0x10231221, 0x10231205, 0x20231018),
    Row(ID(12), 0x10240130, 0x10231205, 0x20231018),
};

#undef ID

const ReleaseVersions* IdentifyRelease(const FirmwareHeader& header) {
  const int row = image::ReleaseRowOf(header.imageCrc64());
  return row < 0 ? nullptr : &ReleaseTable[row];
}

std::optional<ReleaseVersions> BuildAutoDowngrade(const FirmwareHeader& h) {
  ReleaseVersions r{};
  for (size_t i = 0; i < image::kPublishedDataVersionCount; ++i)
    r.*kVersionFields[i] = h.dataVersion(i);
  for (size_t i = 0; i < std::size(r.extraVersions); ++i)
    r.extraVersions[i] = h.dataVersion(image::kPublishedDataVersionCount + i);
  for (const Threshold& t : kThresholds) {
    const uint32_t v = r.*t.field;
    if (v != 0 && v < t.threshold)
      return r;
  }
  return std::nullopt;
}

DowngradeVersions::DowngradeVersions() {
  Register(ReleaseVersions{});
}
DowngradeVersions::DowngradeVersions(const ReleaseVersions& target) {
  Register(target);
}
DowngradeVersions::~DowngradeVersions() = default;

void DowngradeVersions::Register(const ReleaseVersions& v) {
  for (size_t i = 0; i < image::kPublishedDataVersionCount; ++i)
    this->*kJsonMembers[i] = InsertValue(image::kDataVersionNames[i], v.*kVersionFields[i], false);
}

void PublishDowngradeVersions(bus::BusClient& bus, const ReleaseVersions& target) {
  const DowngradeVersions versions(target);
  char text[1028];
  if (versions.ToJsonString(text, 1024) < 0)
    return;  // 14 numbers always fit; only allocation can fail
  bus.Publish(bus::topic::kMigrationDowngradeVersions, text);
}

}  // namespace updater
