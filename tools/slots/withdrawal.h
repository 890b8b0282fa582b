#pragma once
// Withdrawal: the two changes of the fallback partition's sequence that decide what boots next, each
// written in place (block 0's four sequence bytes, which neither the CRC-64 nor the signature covers) and
// flushed (fdatasync), under the advisory lock that the updater holds while an update is open
// (platform::PartitionLock), so neither races the updater's own writes. Reentrant.
//   Run     makes the image staged in the fallback lose to the running one whatever the boot loader's tie
//           rule: its sequence becomes image::WithdrawnSequence(running). A fallback that holds no image, or
//           whose sequence already loses, is left as it is.
//   Revert  the way back after an update has booted: makes the image in the fallback (the one that ran
//           before) boot next, its sequence becoming the running one's plus 1; only when that image is
//           bootable under the installed image keys and rollback floor. One that already boots next is
//           left as it is.

#include <cstdint>
#include <string>

#include "updater/image/image_trust.h"

namespace slots {

class Withdrawal {
 public:
  enum class Result {
    kWithdrawn,         // Run: the sequence was written
    kAlreadyWithdrawn,  // Run: nothing to do: no image, or its sequence already loses
    kReverted,          // Revert: the sequence was written
    kAlreadyReverted,   // Revert: nothing to do: the fallback's image already boots next
    kUpdateOpen,        // refused: the updater holds the lock
    kRefused,           // refused: no running image, both words name one partition, or (Revert) the
                        // fallback is not bootable (`message` says)
    kIoError,           // a partition cannot be read or written (`message` names it and the cause)
  };
  struct Outcome {
    Result result;
    std::string message;
    uint32_t sequence = 0;  // the fallback's sequence afterwards (when it holds an image)
  };

  static Outcome Run(const std::string& runningPath, const std::string& fallbackPath);
  // `trust` the installed image keys, whose rollback floor file is `floorPath` (empty: none).
  static Outcome Revert(const std::string& runningPath, const std::string& fallbackPath,
                        const image::ImageTrust& trust, const std::string& floorPath);
};

}  // namespace slots
