#pragma once
// Release identification: whether an incoming firmware image understands older layouts of the device's data
// than this build keeps, and which data-section versions it understands.
//
// An image is recognised either by its `imageCrc64` as one of the releases of the `ReleaseTable`, or by the
// data versions listed in its header, when at least one of them is older than this build's threshold for that
// section. The versions are published as JSON on "migration/downgrade/versions" after the image has been
// written and verified; this process converts none of its own data.
//
// Reentrant: the table is constant data; `BuildAutoDowngrade` returns a record the caller owns.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/json_object.h"
#include "updater/image/firmware_header.h"
#include "updater/image/release_pins.h"

namespace bus {
class BusClient;
}

namespace updater {

// The versions a release understands; the layout of a `ReleaseTable` row and of a record built from a header
// (88 bytes). 0 means "none given".
struct ReleaseVersions {
  uint64_t releaseId1;  // an imageCrc64 by which the release is recognised
  uint64_t releaseId2;  // a second one
  uint32_t settings;
  uint32_t networkSettings;
  uint32_t timeSettings;
  uint32_t callerAlias;
  uint32_t apartmentRange;
  uint32_t route;
  uint32_t vLan;
  uint32_t callerAliasSettings;
  uint32_t extraVersions[3];  // carried, never published
  uint32_t periphBoardSettings;
  uint32_t nfcSettings;
  uint32_t digitalStates;
  uint32_t keypadSettings;
  uint32_t ukdSettings;
  uint32_t generalStates;
  uint32_t reserved;  // 0 in the table; not set from a header
};
static_assert(sizeof(ReleaseVersions) == 88);

inline constexpr int kReleaseCount = image::kReleaseCount;

// The 13 known releases, oldest first.
extern const ReleaseVersions ReleaseTable[kReleaseCount];

// The row of `ReleaseTable` whose `releaseId1` or `releaseId2` equals the `imageCrc64` of `header`, rows tried
// from 0 to 12 (image::ReleaseRowOf); or null.
const ReleaseVersions* IdentifyRelease(const image::FirmwareHeader& header);

// A record built from the 17 `dataVersions` of a firmware header, when at least one section with a threshold
// has a version that is not 0 and below the threshold; otherwise none.
std::optional<ReleaseVersions> BuildAutoDowngrade(const image::FirmwareHeader& header);

// The 14 published versions of a release as a JSON object; built without a record, every member is 0.
class DowngradeVersions : public platform::JsonObject {
 public:
  DowngradeVersions();
  explicit DowngradeVersions(const ReleaseVersions& target);
  ~DowngradeVersions() override;

  platform::JsonU32Value settings, networkSettings, timeSettings, callerAlias, apartmentRange, route, vLan,
      periphBoardSettings, nfcSettings, digitalStates, keypadSettings, ukdSettings, generalStates,
      callerAliasSettings;

 private:
  void Register(const ReleaseVersions& v);
};

// Builds a `DowngradeVersions` from `target` and publishes its JSON text on "migration/downgrade/versions".
void PublishDowngradeVersions(bus::BusClient& bus, const ReleaseVersions& target);

}  // namespace updater
