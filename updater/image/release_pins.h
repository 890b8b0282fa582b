#pragma once
// The known releases as images: the two identities (imageCrc64 values) by which each of the 13 rows of the
// release table is recognised, and the pin of its image (ImageDigest's whole digest), by which the device
// accepts these unsigned releases once it accepts only signed images. Generated from the release-data file
// (UPDATER_RELEASE_TABLE) at build time. The versions each release understands are the release table's
// (updater/release_table.h). Constant data; reentrant.

#include <array>
#include <cstdint>
#include <span>

namespace image {

inline constexpr int kReleaseCount = 13;

using ReleasePin = std::array<uint8_t, 32>;

// The identities of row `row` (0..12).
struct ReleaseIdentity {
  uint64_t id1;
  uint64_t id2;
};
ReleaseIdentity ReleaseIdentityOf(int row);

// The row that `imageCrc64` identifies (rows tried from 0 to 12), or -1.
int ReleaseRowOf(uint64_t imageCrc64);

// The pin of row `row` (0..12).
const ReleasePin& ReleasePinOf(int row);

// True when the build's release data are the in-tree placeholders, not the identities of real releases.
bool ReleaseIdentitiesArePlaceholders();

}  // namespace image
