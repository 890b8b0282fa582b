#pragma once
// ImageDigest: the digest by which a firmware image is signed and pinned, computed over the partition as it
// is read back, in the same pass as its CRC-64: the SHA-256 of every byte from offset 0 to the end, with
// header bytes 32-47 (the CRC-64, the sequence and the word after it, which the device changes) and the
// signature field of the trailer (SignatureTrailer) taken as 0xFF. The trailer's own bytes are kept as they
// pass, so the same pass yields the trailer.
//
// Thread-bound: one stream per thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/sha256_stream.h"
#include "updater/signature_trailer.h"

namespace updater {

class ImageDigest {
 public:
  static constexpr size_t kSize = platform::Sha256Stream::kDigestSize;
  using Digest = std::array<uint8_t, kSize>;

  // Feeds the next `size` bytes of the image.
  void Update(const uint8_t* data, size_t size);
  // The digest of everything fed.
  Digest Final();
  // The trailer, when the bytes fed reached its end and it is one.
  std::optional<SignatureTrailer> Trailer() const;

  // The digest of a whole image held in memory.
  static Digest Of(std::span<const uint8_t> image);

 private:
  platform::Sha256Stream sha_;
  uint64_t position_ = 0;
  std::array<uint8_t, SignatureTrailer::kSize> trailer_ = {};
};

}  // namespace updater
