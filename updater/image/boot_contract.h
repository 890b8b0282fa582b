#pragma once
// The boot contract: which of the two firmware partitions a boot loader that follows docs/integration.md
// boots, as code. The updater's tests and tools hold the partitions it leaves behind against it.
//
//   1. A partition is bootable when its image check passes (ImageCheck: magic, the CRC-64 over the whole
//      partition, and, where image keys are installed, the signature or pin).
//   2. Of two bootable partitions the one with the newer sequence boots (serial-number order over 32 bits:
//      a is newer than b when (int32_t)(a - b) > 0).
//   3. A tie (both bootable, equal sequences, or sequences exactly 2^31 apart) boots the partition that
//      booted last. Boot loaders in the field differ here (some break ties towards the other partition), so
//      nothing the updater leaves behind is a tie: it writes block 0 with WithdrawnSequence(running), one
//      below the running image's, and raises it to the running one plus 1 only after the image was
//      accepted. A refused, unfinished or withdrawn update loses to the running image under either rule.
//   4. When only one is bootable, that one; when none is, the loader's own recovery.
//
// Reentrant.

#include <cstdint>
#include <span>

#include "updater/image/image_check.h"
#include "updater/image/image_trust.h"

namespace image {

struct BootCandidate {
  bool bootable = false;
  uint32_t sequence = 0;
};

// How step 3 breaks a tie: this contract's rule (kLastBooted), or the other one some loaders follow.
enum class TieRule {
  kLastBooted,
  kOther,
};

enum class BootChoice {
  kLastBooted,  // the partition that booted last (the running one)
  kOther,       // the other one
  kNeither,     // neither is bootable
};

// Step 1 for a partition's bytes, and for the partition at `path` (not bootable when it cannot be read).
BootCandidate ExaminePartition(std::span<const uint8_t> partition, const ImageTrust& trust);
BootCandidate ExaminePartitionFile(const char* path, const ImageTrust& trust);
// Step 1 for a partition whose every byte `check` was fed, with its verdict `verdict` (check.Finish()).
BootCandidate CandidateOf(const ImageCheck& check, ImageError verdict);

// Steps 2 to 4.
BootChoice ChooseBoot(const BootCandidate& lastBooted, const BootCandidate& other,
                      TieRule ties = TieRule::kLastBooted);

// Whether sequence `a` is newer than `b` (step 2).
constexpr bool SequenceNewer(uint32_t a, uint32_t b) {
  return static_cast<int32_t>(a - b) > 0;
}

// The sequence a staged partition carries until its image is accepted, and a withdrawn one afterwards:
// older than the running image's in serial order, so it never wins and never ties.
constexpr uint32_t WithdrawnSequence(uint32_t running) {
  return running - 1u;
}

}  // namespace image
