#pragma once
// The one vocabulary of what can go wrong with a firmware update: the chunk handler's refusals, the
// partition writer's failures and the verdicts of the image check. Each has one reason text, published as
// "Error: " + text on the status topic and printed by the tools; the texts are part of the wire protocol.

namespace image {

enum class ImageError {
  kNone,          // nothing wrong: the image is accepted (no text)
  kBadChunkSize,  // a chunk message of the wrong size or data length
  kOutOfRange,    // a block index beyond the partition
  kBlockInvalid,  // a block 0 that is no firmware header, or a block outside an update
  kReflash,       // a block could not be written (or the partitions are not usable)
  kFinalize,      // the sequence could not be raised
  kBadCrc,        // CRC-64 mismatch, partition unreadable or too short
  kBadSignature,  // with keys installed: neither signed by a known key nor the pin of its release
  kNotAllowed,    // with keys installed: below the rollback floor
};

// The reason text of `error`; "" for kNone.
const char* ReasonText(ImageError error);

}  // namespace image
