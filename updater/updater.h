#pragma once
// The partition writer: writes the 64 KiB blocks of a firmware update into the fallback partition that the
// kernel command line names with "fallback=", and after the last block verifies the whole partition against
// the CRC-64 in its header and only then raises the new image's update sequence number above the running one.
// Until then block 0 carries the running image's sequence, so the boot loader, which prefers the higher
// sequence, never prefers a partition that is written only in part or has not verified.
//
// Thread-bound: only the flash worker calls `reflashBlock64k`, `finalizeUpdate` and `verifyPartition`, and at
// most one flash worker exists at a time, so the object holds no lock. The worker reports through an
// `UpdateReporter` from its own thread.

#include <cstdint>
#include <span>
#include <string>

namespace updater {

// Where the flash worker reports the outcome of a chunk. Implemented by the chunk handler; called on the
// flash worker's thread.
class UpdateReporter {
 public:
  virtual ~UpdateReporter() = default;
  // An update step failed: `reason` is published as "Error: " + reason.
  virtual void ReportError(const char* reason) = 0;
  // The update has been written and verified: "Success", or the downgrade versions and "Restart".
  virtual void ReportOutcome() = 0;
};

// The chunk message: an 8-byte header, then one block of data.
namespace chunk {
inline constexpr size_t kHeaderSize = 8;
inline constexpr size_t kDataSize = 65536;
inline constexpr size_t kMessageSize = kHeaderSize + kDataSize;  // 65544
inline constexpr uint8_t kLastChunkFlag = 0x02;

// Decoded `ChunkHeader`: flags (byte 0), 24-bit block index (bytes 1-3), data length (bytes 4-7),
// little-endian.
struct ChunkHeader {
  uint8_t flags;
  uint32_t blockIndex;
  uint32_t dataLength;
  bool IsLast() const { return (flags & kLastChunkFlag) != 0; }
};
// `message` holds at least kHeaderSize bytes.
ChunkHeader DecodeHeader(std::span<const uint8_t> message);
}  // namespace chunk

// Reasons of the worker's status texts.
inline constexpr const char* kReasonReflash =
    "Couldn't reflash block! Possible reason: firmware file is invalid.";
inline constexpr const char* kReasonFinalize = "Couldn't finalize update!";
inline constexpr const char* kReasonBadCrc = "Bad firmware crc!";
inline constexpr const char* kReasonBadSignature = "Bad firmware signature!";
inline constexpr const char* kReasonNotAllowed = "Firmware version not allowed!";

class ImageTrust;

class Updater {
 public:
  static constexpr uint32_t kPartitionSize = 0xE30000;  // 14876672 bytes, 227 blocks
  static constexpr uint32_t kBlockSize = 65536;

  // Reads the fallback partition's path from the kernel command line (`cmdlinePath`; the process always uses
  // "/proc/cmdline"). The object is usable either way: without a path every block fails.
  // `trust` (kept, not owned; null: none installed) decides which verified images are accepted beyond their
  // CRC-64 (ImageTrust).
  explicit Updater(const char* cmdlinePath = nullptr, const ImageTrust* trust = nullptr);

  // The outcome of a verification.
  enum class Verdict {
    kOk,
    kBadCrc,        // CRC-64 mismatch, partition unreadable or shorter than 4096 bytes
    kBadSignature,  // with image keys installed: neither signed by a known key nor pinned
    kNotAllowed,    // with image keys installed: signed, below the rollback floor
  };

  // Writes 65536 bytes of `data` at byte offset blockIndex * 65536 of the partition, without truncating it.
  [[nodiscard]] bool reflashBlock64k(const uint8_t* data, uint32_t blockIndex);
  // Gives the new image the running image's sequence number plus 1. False when that could not be done.
  [[nodiscard]] bool finalizeUpdate();
  // Checks the CRC-64 of the whole partition, with bytes 32-47 taken as 0xFF, against the header's
  // imageCrc64, and, with image keys installed, in the same read pass its signature or pin. True for kOk.
  [[nodiscard]] bool verifyPartition() { return VerifyImage() == Verdict::kOk; }
  [[nodiscard]] Verdict VerifyImage();

  // The flash worker's body for one chunk message (`message`, kMessageSize bytes): writes its block (block 0
  // with the running image's sequence) and, for the last chunk, verifies and then raises the sequence,
  // reporting through `reporter`.
  void FlashWorker(UpdateReporter& reporter, std::span<const uint8_t> message);

  const char* FallbackPath() const { return fallbackPath_; }

 private:
  bool ReadParameter(const char* key, char* out, size_t capacity) const;
  // The running image's sequence; false (logged when the command line does not name it) when unreadable.
  bool ReadRunningSequence(uint32_t& sequence) const;
  // Rewrites block 0 of the partition with `sequence`.
  bool WriteSequence(uint32_t sequence);
  // Writes one block of an update; block 0 with the running image's sequence (see FlashWorker).
  bool WriteUpdateBlock(const uint8_t* data, uint32_t blockIndex);

  const char* const fallbackKey_ = "fallback=";
  const char* const headerKey_ = "header=";
  const uint32_t readChunkSize_ = 4096;  // the shortest first read the verification accepts
  const int32_t burnAttempts_ = 2;
  char fallbackPath_[256] = {};
  std::string cmdlinePath_;
  const ImageTrust* const trust_;
};

}  // namespace updater
