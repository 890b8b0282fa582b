#pragma once
// The geometry of a firmware partition and of the images written into it, defined once for the process, the
// tools and the device sandbox (tools/devbox reads the size from `fwimage geometry`).
//
// An image is exactly one partition: 227 blocks of 64 KiB. Its first 116 bytes are the FirmwareHeader, its
// last 128 the SignatureTrailer of a signed image. Two byte ranges of the header are left out of the sums,
// because the device writes them itself:
//   - the CRC-64 (imageCrc64) takes header bytes 32-47 as 0xFF: the CRC-64 itself, the sequence and the
//     word after it. The boot loader computes the same, so this range is fixed for good.
//   - the image digest (signatures, pins) takes only header bytes 32-43 as 0xFF: the CRC-64 and the
//     sequence. Bytes 44-47 are covered by the digest, so that no byte of an accepted image is free.

#include <cstddef>
#include <cstdint>

namespace image {

inline constexpr uint32_t kBlockSize = 65536;
inline constexpr uint32_t kBlockCount = 227;
inline constexpr uint32_t kPartitionSize = kBlockSize * kBlockCount;  // 0xE30000, 14876672 bytes
// The highest block index of an update; the writer's limit is the end of the partition.
inline constexpr uint32_t kLastBlockIndex = kBlockCount - 1;

// Longest partition path a kernel command line word may give ("header=", "fallback="): 127 characters.
inline constexpr size_t kPartitionPathCapacity = 128;

// A half-open byte range [begin, end) of an image.
struct ByteRange {
  uint64_t begin;
  uint64_t end;
  constexpr bool Contains(uint64_t offset) const { return offset >= begin && offset < end; }
};

// Taken as 0xFF by the CRC-64 of the partition.
inline constexpr ByteRange kCrcMasked = {32, 48};
// Taken as 0xFF by the image digest (and the signature field of the trailer by the signing digest).
inline constexpr ByteRange kDigestMasked = {32, 44};

// The signature trailer: the last 128 bytes of the partition.
inline constexpr uint32_t kTrailerSize = 128;
inline constexpr uint32_t kTrailerOffset = kPartitionSize - kTrailerSize;
// The Ed25519 signature inside the trailer.
inline constexpr uint32_t kSignatureFieldOffset = 32;
inline constexpr uint32_t kSignatureFieldSize = 64;
inline constexpr ByteRange kSignatureField = {kTrailerOffset + kSignatureFieldOffset,
                                              kTrailerOffset + kSignatureFieldOffset + kSignatureFieldSize};

static_assert(kDigestMasked.begin == kCrcMasked.begin && kDigestMasked.end < kCrcMasked.end);

}  // namespace image
