#pragma once
// FloorCommit: after a new image has booted, raises the rollback floor to the running image's security
// version, so that no image older in security than it is accepted again. Only with image keys installed (a
// no-op otherwise), only for a running image that the image check accepts (signed by an installed key, or
// the pin of its release: security version 0), and never down. The floor file is replaced atomically: a
// temporary file in the same folder, written, given the old file's mode and group (a first floor: 0644
// root:root), flushed, checked to be what the updater
// accepts (image::ImageTrust::ReadFloor: owned by root, not writable by others), renamed over the floor,
// and the folder flushed. Reentrant (one writer of the floor at a time).

#include <cstdint>
#include <string>

#include "tools/slots/slot_report.h"

namespace slots {

class FloorCommit {
 public:
  enum class Result {
    kRaised,        // the floor now holds the running image's security version
    kUnchanged,     // the floor is already at or above it
    kNoKeys,        // no image keys installed: nothing to commit
    kRefused,       // the running image is not bootable (its check fails) or not signed
    kFloorRefused,  // the floor file is refused (damaged, or writable by others): put right by hand
    kIoError,       // the floor cannot be written (`message` names the path and the system's error)
  };
  struct Outcome {
    Result result;
    std::string message;
    uint32_t floor = 0;  // the floor afterwards
  };

  // `running` examined with the installed trust (SlotReport::Examine); `keysInstalled` from it.
  static Outcome Run(const SlotReport& running, bool keysInstalled, const std::string& floorPath);
};

}  // namespace slots
