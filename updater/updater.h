#pragma once
// The partition writer: writes the 64 KiB blocks of a firmware update into the fallback partition that the
// kernel command line names with "fallback=", and after the last block checks the whole partition
// (image::ImageCheck) and only then raises the new image's update sequence number above the running one.
// Until then block 0 carries a sequence below the running image's (image::WithdrawnSequence), so a boot
// loader that follows the boot contract (image/boot_contract.h) never prefers a partition that is written
// only in part or was refused, whichever way it breaks ties. Before block 0 the fallback is checked
// (FallbackIsSafe): an update never writes a mounted or held device, the running partition, or anything
// that is not a partition's size. The verification reads the partition from the device, not the page cache.
//
// With image keys installed, the digests of an update are computed as its blocks are written: each block,
// once written and its write-back started, goes to the BlockHasher, whose thread digests it while the worker
// waits for the medium and the next chunk comes. When every block of the partition came in order, once each, from a block 0, the verification's read
// of the partition needs only the CRC-64, and the received digests count once the partition is found to hold
// the bytes digested (image::ImageCheck::FinishWith). Otherwise (blocks resent, skipped or out of order, or a
// partition that differs from what was written) the read-back digests the partition itself, as without.
//
// Both partition paths ("header=", "fallback=") are read once, when the writer is made, each within
// image::kPartitionPathCapacity: a command line that does not name both usably gives a writer that is not
// Usable(), and the chunk handler refuses the update before block 0 is written.
//
// Thread-bound: only the flash worker calls the writing and verifying methods, and at most one flash worker
// exists at a time, so the object holds no lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "updater/block_hasher.h"
#include "updater/chunk_message.h"
#include "updater/image/geometry.h"
#include "updater/image/image_check.h"
#include "updater/image/image_error.h"
#include "updater/image/image_trust.h"

namespace updater {

class Updater {
 public:
  // Reads the partition paths from the kernel command line at `cmdlinePath` (the process: /proc/cmdline).
  // `trust` (kept, not owned) decides which verified images are accepted beyond their CRC-64.
  Updater(const std::string& cmdlinePath, const image::ImageTrust& trust);

  // Whether both partition paths were read (logged otherwise: "[E] Can't find burn partition in cmdline!",
  // "[E] Can't find current header in cmdline!").
  bool Usable() const { return fallbackPath_[0] != '\0' && headerPath_[0] != '\0'; }

  // The worker's step for one chunk: writes its block (block 0 with the staged sequence) and, for
  // the last chunk, checks the image and then raises the sequence. kNone, or the error to report.
  [[nodiscard]] image::ImageError WriteChunk(const chunk::ChunkHeader& header, const uint8_t* data);

  // Writes 65536 bytes of `data` at byte offset blockIndex * 65536 of the partition, without truncating it.
  [[nodiscard]] bool reflashBlock64k(const uint8_t* data, uint32_t blockIndex);
  // Gives the new image the running image's sequence number plus 1. False when that could not be done.
  [[nodiscard]] bool finalizeUpdate();
  // The image check of the whole partition (image::ImageCheck): kNone, kBadCrc, kBadSignature, kNotAllowed.
  [[nodiscard]] image::ImageError VerifyImage();
  [[nodiscard]] bool verifyPartition() { return VerifyImage() == image::ImageError::kNone; }

  const char* FallbackPath() const { return fallbackPath_; }

  // How the last verification went about the image digests: none (no keys installed), the read-back summed
  // the CRC-64 alone beside the digests of the blocks as written, or it digested the partition as read.
  enum class Digested : uint8_t { kNot, kAsWritten, kAsRead };
  Digested LastDigested() const { return lastDigested_; }

  // A system call on the fallback partition, and what failed in one: the call, its errno, and the bytes
  // done (errno 0: the transfer ended short).
  enum class PartitionCall : uint8_t { kNone, kOpen, kSeek, kWrite, kFlush, kClose, kRead, kCount };
  struct PartitionFailure {
    PartitionCall call = PartitionCall::kNone;
    int error = 0;
    size_t done = 0;
  };
  const char* HeaderPath() const { return headerPath_; }

 private:
  // The running image's sequence; false when its partition cannot be read.
  bool ReadRunningSequence(uint32_t& sequence) const;
  // Rewrites block 0 of the partition with `sequence`.
  bool WriteSequence(uint32_t sequence);
  // Whether the fallback may take an update: not a mounted or held block device (an exclusive open), not
  // the running partition (the same device or inode as "header="), and a partition's size (a block device
  // exactly, by BLKGETSIZE64; a file at most, since its writes end at the partition's end). Logs one "[E]"
  // line naming the path and the cause otherwise. A path that cannot be looked at, or that names neither a
  // block device nor a regular file, passes: its open fails and says why.
  bool FallbackIsSafe() const;
  // Writes one block of an update; block 0, once the fallback is found safe, with the staged sequence.
  bool WriteUpdateBlock(const uint8_t* data, uint32_t blockIndex);
  // WriteUpdateBlock after the update's digest was settled: `digest` takes the block when given.
  bool WriteUpdateBlockAs(const uint8_t* data, uint32_t blockIndex, BlockHasher* digest);
  // reflashBlock64k, handing the block to `digest` (when given) once it is written and before it is flushed.
  bool WriteBlock(const uint8_t* data, uint32_t blockIndex, BlockHasher* digest);
  // The image check of the partition, taking the digests of `received` (the update as written, every block
  // of the partition) when the partition holds those bytes.
  image::ImageError Verify(image::ImageCheck* received);

  // Logs "[E] Updater: partition 'PATH': CALL failed: TEXT" (the system's error text), once per call per
  // update (not per attempt), beside the lines the protocol's peers read ("Error on burn, retry...").
  void ReportFailure(const PartitionFailure& failure);

  // The fallback's check for the update in progress (FallbackIsSafe).
  enum class FallbackCheck { kNotYet, kSafe, kRefused };

  const int32_t burnAttempts_ = 2;
  FallbackCheck fallbackCheck_ = FallbackCheck::kNotYet;
  // The calls whose failure this update has logged; cleared at each block 0.
  std::array<bool, static_cast<size_t>(PartitionCall::kCount)> reported_{};
  // The update in progress as written, while its blocks come in order from block 0 (keys installed only):
  // whether it is being digested, and how many blocks it holds.
  BlockHasher received_;
  bool receiving_ = false;
  uint32_t receivedBlocks_ = 0;
  Digested lastDigested_ = Digested::kNot;
  char fallbackPath_[image::kPartitionPathCapacity] = {};
  char headerPath_[image::kPartitionPathCapacity] = {};
  const std::string cmdlinePath_;
  const image::ImageTrust& trust_;
};

}  // namespace updater
