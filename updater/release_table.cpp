#include "updater/release_table.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "bus/bus_client.h"
#include "bus/topic_catalogue.h"
#include "updater/firmware_header.h"

namespace updater {

namespace {

using updater::FirmwareHeader;

// Versions shared by all known releases.
constexpr uint32_t kNetwork = 0x30230116, kTime = 5, kAlias = 8, kApartment = 0xA0221028, kRoute = 7,
                   kVLan = 6, kAliasSettings = 0xF1240101, kNfc = 3, kDigital = 1, kKeypad = 3, kGeneral = 1;

constexpr ReleaseVersions Row(uint64_t id1, uint64_t id2, uint32_t settings, uint32_t periph, uint32_t ukd) {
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

// The image identities (imageCrc64) of the known releases, two per release, oldest release first:
// kReleaseIdentities and kReleaseIdentitiesArePlaceholders, generated from the release-data file
// (UPDATER_RELEASE_TABLE, in-tree updater/release_table.csv) by cmake/release_table.py.
#include "updater/release_identities.inc"

// A pin from its 64 hexadecimal digits (lower case).
constexpr std::array<uint8_t, 32> Pin(const char (&hex)[65]) {
  std::array<uint8_t, 32> pin{};
  for (size_t i = 0; i < 64; ++i) {
    const char c = hex[i];
    const int v = c <= '9' ? c - '0' : c - 'a' + 10;
    pin[i / 2] = static_cast<uint8_t>(pin[i / 2] | (v << (i % 2 == 0 ? 4 : 0)));
  }
  return pin;
}

// RELEASE DATA: the SHA-256 pin of each known release, the ImageDigest of its image (fwimage info prints it
// as "digest:"), by which the device accepts these unsigned releases once it accepts only signed images.
// PLACEHOLDERS: these 13 values are the digests of stand-in images, made for row N with
//   fwimage make OUT --version 2.3.N --seed N --forge-crc <releaseId1 of row N>
// and must be replaced by the digests of the real release images, as the identities above are.
constexpr std::array<uint8_t, 32> kReleasePins[kReleaseCount] = {
    Pin("f19ca816b1b01d21a0a897a45efe229af373dab22d54925bdfe0d93db68b2ed2"),  // row 0
    Pin("bf5423464891b23d15e2f09a960e76c828b02d5af53eefd3971a13be3fa4b8c7"),  // row 1
    Pin("23b371643a45e3b9309bd258d33b96b3ddb800d1971cd2eb604517e077b50b81"),  // row 2
    Pin("0649b30ef05310cbdb1294f8b2672c67e364b5efd4af2c85db79fd1460fca9f4"),  // row 3
    Pin("48b36d332fbd7e179baf10af7d4a1a9b3abd3f26fe49a21971f5efbe694deb49"),  // row 4
    Pin("f1d37c07064e6b20c118ea9dbd25ba265f4308425ec1706691b49930951da9ae"),  // row 5
    Pin("da67b75b45b55aed257e253b6fc0673c7ece8b02262b26a507246b0038ad22eb"),  // row 6
    Pin("cd0902fb56b4274764a8dc62c804e590375dcb0a4c6886f24fd5f6136235987c"),  // row 7
    Pin("3d892c7cbed1ea3933b8f4f9c08c86af417fcbccbfbae28e17c45831e43a6edb"),  // row 8
    Pin("9a8b198fe245e16f12b8f26d89b9618184fe6c27c02e1f83e65e68a0f3b7c474"),  // row 9
    Pin("057fefd5a5eafb8a6f380916efb9e6c69589545c0cecc1f75f1d19aaf330efa2"),  // row 10
    Pin("25c0d3bfcfff56c316c3f0101ca031ab8c08a70b8d41a57b969e7ae260b4e4b3"),  // row 11
    Pin("bddfc67c3c1b1190d24f7b71878a3f9e4a5d9eaa50f52d7d9f096efaa80d7879"),  // row 12
};

#define ID(n) kReleaseIdentities[n][0], kReleaseIdentities[n][1]

// The published versions in header order: data version i of a header is field kVersionFields[i] of a record
// and member kJsonMembers[i], named updater::kDataVersionNames[i], of its JSON object.
constexpr uint32_t ReleaseVersions::*kVersionFields[] = {
    &ReleaseVersions::settings,      &ReleaseVersions::networkSettings,     &ReleaseVersions::timeSettings,
    &ReleaseVersions::callerAlias,   &ReleaseVersions::apartmentRange,      &ReleaseVersions::route,
    &ReleaseVersions::vLan,          &ReleaseVersions::periphBoardSettings, &ReleaseVersions::nfcSettings,
    &ReleaseVersions::digitalStates, &ReleaseVersions::keypadSettings,      &ReleaseVersions::ukdSettings,
    &ReleaseVersions::generalStates, &ReleaseVersions::callerAliasSettings,
};
static_assert(std::size(kVersionFields) == updater::kPublishedDataVersionCount);
static_assert(updater::kPublishedDataVersionCount + std::size(ReleaseVersions{}.extraVersions) ==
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
static_assert(std::size(kJsonMembers) == updater::kPublishedDataVersionCount);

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

bool ReleaseIdentitiesArePlaceholders() {
  return kReleaseIdentitiesArePlaceholders;
}

const ReleaseVersions* IdentifyRelease(std::span<const uint8_t> header) {
  if (header.size() < FirmwareHeader::kSize)
    return nullptr;
  const uint64_t crc = FirmwareHeader(header.first<FirmwareHeader::kSize>()).imageCrc64();
  for (const ReleaseVersions& row : ReleaseTable) {
    if (row.releaseId1 == crc || row.releaseId2 == crc)
      return &row;
  }
  return nullptr;
}

bool IsPinnedRelease(std::span<const uint8_t, 32> digest) {
  for (const std::array<uint8_t, 32>& pin : kReleasePins) {
    if (std::equal(pin.begin(), pin.end(), digest.begin()))
      return true;
  }
  return false;
}

std::optional<ReleaseVersions> BuildAutoDowngrade(std::span<const uint8_t> header) {
  if (header.size() < FirmwareHeader::kSize)
    return std::nullopt;
  const FirmwareHeader h(header.first<FirmwareHeader::kSize>());
  ReleaseVersions r{};
  for (size_t i = 0; i < updater::kPublishedDataVersionCount; ++i)
    r.*kVersionFields[i] = h.dataVersion(i);
  for (size_t i = 0; i < std::size(r.extraVersions); ++i)
    r.extraVersions[i] = h.dataVersion(updater::kPublishedDataVersionCount + i);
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
  for (size_t i = 0; i < updater::kPublishedDataVersionCount; ++i)
    this->*kJsonMembers[i] = InsertValue(updater::kDataVersionNames[i], v.*kVersionFields[i], false);
}

void PublishDowngradeVersions(bus::BusClient& bus, const ReleaseVersions& target) {
  const DowngradeVersions versions(target);
  char text[1028];
  if (versions.ToJsonString(text, 1024) < 0)
    return;  // 14 numbers always fit; only allocation can fail
  bus.Publish(bus::topic::kMigrationDowngradeVersions, text);
}

}  // namespace updater
