#include "updater/image/release_pins.h"

#include <cassert>

namespace image {
namespace {

// kReleaseIdentities, kReleasePins and kReleaseIdentitiesArePlaceholders, generated from the release-data
// file (UPDATER_RELEASE_TABLE, in-tree updater/release_table.csv) by cmake/release_table.py.
#include "updater/image/release_identities.inc"

}  // namespace

ReleaseIdentity ReleaseIdentityOf(int row) {
  assert(row >= 0 && row < kReleaseCount);
  return {kReleaseIdentities[row][0], kReleaseIdentities[row][1]};
}

int ReleaseRowOf(uint64_t imageCrc64) {
  for (int row = 0; row < kReleaseCount; ++row) {
    if (kReleaseIdentities[row][0] == imageCrc64 || kReleaseIdentities[row][1] == imageCrc64)
      return row;
  }
  return -1;
}

const ReleasePin& ReleasePinOf(int row) {
  assert(row >= 0 && row < kReleaseCount);
  return kReleasePins[row];
}

bool ReleaseIdentitiesArePlaceholders() {
  return kReleaseIdentitiesArePlaceholders;
}

}  // namespace image
