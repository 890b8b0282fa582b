#pragma once
// Further description items for the layout steps (see settings/layout_step.h for the vocabulary), written
// out in full so that every member is initialised.

#include "settings/layout_step.h"

namespace settings::steps {

// Older and newer extents with their own ways.
constexpr StepItem Item(Extent older, Extent newer, Way up, Way down) {
  return StepItem{older, newer, up, down};
}

// Bytes on both sides that neither way carries (padding, a field that is dropped and comes back as 0).
constexpr StepItem Unlinked(Extent older, Extent newer) {
  return Item(older, newer, Way{}, Way{});
}

// Older bytes that only the downgrade writes, from the newer record.
constexpr StepItem OlderFrom(Extent older, Way down) {
  return Item(older, Extent{}, Way{}, down);
}

// Newer bytes that only the upgrade writes, from the older record.
constexpr StepItem NewerFrom(Extent newer, Way up) {
  return Item(Extent{}, newer, up, Way{});
}

// Extents of a step whose converter in one direction is hand-written (settings/steps/restructure.h). They
// take part in the checker's proof that the step's extents tile both records; the interpreter leaves them
// zero, and the version table uses the hand-written converter for that direction.
constexpr StepItem UpByHand(uint32_t newer, uint32_t len) {
  return NewerFrom({newer, len}, Way{});
}
constexpr StepItem DownByHand(uint32_t older, uint32_t len) {
  return OlderFrom({older, len}, Way{});
}

}  // namespace settings::steps
