#pragma once
// ImageCheck: the one check of a firmware image, fed front to back in pieces of any size (as the partition
// is read back, or an image file held in memory), with one verdict at the end:
//   - kBadCrc when fewer than 4096 bytes came, or the CRC-64 (kCrcMasked taken as 0xFF) is not the header's
//     imageCrc64;
//   - with image keys installed, ImageTrust's verdict on the signature or pin (kBadSignature, kNotAllowed);
//   - kNone: accepted.
// Without keys only the CRC-64 is computed; with keys the image digests come from the same bytes.
//
// The partition writer digests an update as its blocks are written (a check fed the received blocks in
// order); its read-back of the partition then needs only the CRC-64 (CrcOnly) and FinishWith, which takes the
// received check's digests when the partition holds the bytes that were digested.
//
// Thread-bound: one check per thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "updater/image/firmware_header.h"
#include "updater/image/image_digest.h"
#include "updater/image/image_error.h"
#include "updater/image/image_trust.h"
#include "updater/image/signature_trailer.h"

namespace image {

class ImageCheck {
 public:
  // The shortest image the check takes.
  static constexpr size_t kMinSize = 4096;

  // `trust` (kept, not owned) decides beyond the CRC-64 when Installed().
  explicit ImageCheck(const ImageTrust& trust);

  // Feeds the next `size` bytes.
  void Update(const uint8_t* data, size_t size);
  // The verdict on everything fed. Once.
  ImageError Finish();

  // The header (valid once its 116 bytes were fed).
  const FirmwareHeader& Header() const { return header_; }
  // The trailer, once the bytes fed reached the end of the partition and it is one.
  std::optional<SignatureTrailer> Trailer() const;
  // The CRC-64 of everything fed so far, with kCrcMasked taken as 0xFF.
  uint64_t Crc64() const;
  // The digests of everything fed (only with keys installed, or when asked for at construction); taken
  // once, by the first call or by Finish, and kept: feed nothing after it.
  const ImageDigest::Digests& Digests();

  // A check that also digests without keys installed (for the tools).
  static ImageCheck WithDigest(const ImageTrust& trust);
  // A check that never digests, for a partition whose digests come from `received` (FinishWith).
  static ImageCheck CrcOnly(const ImageTrust& trust);

  // The verdict of Finish for the bytes fed here (a CrcOnly check of the partition read back), with the
  // digests of `received`: a digesting check fed an image as it was written into the partition. When the
  // two checks were fed different bytes where the digests count them (their lengths, their CRC-64s, or
  // header bytes 44-47, which the CRC-64 leaves out), nothing is decided (nullopt): the partition is then
  // checked with digests of its own. A CRC-64 that does not match the header is kBadCrc either way. Once.
  std::optional<ImageError> FinishWith(ImageCheck& received);

 private:
  void Consume(const uint8_t* data, size_t size);

  const ImageTrust& trust_;
  bool digesting_;
  uint64_t position_ = 0;
  uint64_t crc_ = 0;  // running register
  std::array<uint8_t, FirmwareHeader::kSize> headerBytes_{};
  FirmwareHeader header_;
  std::array<uint8_t, SignatureTrailer::kSize> trailer_{};
  ImageDigest digest_;
  std::optional<ImageDigest::Digests> digests_;
};

}  // namespace image
