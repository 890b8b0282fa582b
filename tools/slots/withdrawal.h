#pragma once
// Withdrawal: makes the image staged in the fallback partition lose to the running one under the boot
// contract whatever the boot loader's tie rule: block 0's sequence becomes image::WithdrawnSequence(running),
// written in place (the four bytes of the sequence, which neither the CRC-64 nor the signature covers) and
// flushed (fdatasync). A fallback that holds no image, or whose sequence already loses, is left as it is.
// Taken under the advisory lock that the updater holds while an update is open (platform::PartitionLock),
// so it never races the updater's own writes. Reentrant.

#include <cstdint>
#include <string>

namespace slots {

class Withdrawal {
 public:
  enum class Result {
    kWithdrawn,         // the sequence was written
    kAlreadyWithdrawn,  // nothing to do: no image, or its sequence already loses
    kUpdateOpen,        // refused: the updater holds the lock
    kRefused,           // refused: no running image, or both words name one partition (`message` says)
    kIoError,           // a partition cannot be read or written (`message` names it and the system's error)
  };
  struct Outcome {
    Result result;
    std::string message;
    uint32_t sequence = 0;  // the fallback's sequence afterwards (when it holds an image)
  };

  static Outcome Run(const std::string& runningPath, const std::string& fallbackPath);
};

}  // namespace slots
