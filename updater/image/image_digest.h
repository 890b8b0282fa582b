#pragma once
// ImageDigest: the digests by which a firmware image is signed and pinned, computed over the partition as it
// is read back, in the same pass as its CRC-64. Both are the SHA-256 of every byte from offset 0 to the end
// with header bytes 32-43 (the CRC-64 and the sequence, which the device changes: kDigestMasked) taken as
// 0xFF:
//   - the signing digest takes the trailer's signature field as 0xFF too (the signature cannot sign
//     itself); an Ed25519 signature in the trailer is over it;
//   - the whole digest counts the signature field as it is: the pin of an unsigned release, so that no byte
//     of a pinned image is free.
// The two share every byte before the signature field; the stream is forked there, so the partition is
// hashed once.
//
// Thread-bound: one stream per thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/sha256_stream.h"
#include "updater/image/geometry.h"

namespace image {

class ImageDigest {
 public:
  static constexpr size_t kSize = platform::Sha256Stream::kDigestSize;
  using Digest = std::array<uint8_t, kSize>;
  struct Digests {
    Digest signing;  // signature field taken as 0xFF
    Digest whole;    // signature field as it is
  };

  // Feeds the next `size` bytes of the image.
  void Update(const uint8_t* data, size_t size);
  // The digests of everything fed.
  Digests Final();

  // The digests of a whole image held in memory.
  static Digests Of(std::span<const uint8_t> image);

 private:
  // Feeds [at, to) of the stream, whose bytes start at `data` for stream offset `begin`.
  void Feed(const uint8_t* data, uint64_t begin, uint64_t at, uint64_t to);

  platform::Sha256Stream sha_;    // the signing digest; the whole one too until the signature field
  platform::Sha256Stream whole_;  // forked from sha_ at the signature field
  bool forked_ = false;
  uint64_t position_ = 0;
};

}  // namespace image
