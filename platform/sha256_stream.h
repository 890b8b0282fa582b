#pragma once
// SHA-256 (FIPS 180-4) over data fed in pieces, through libsodium. Thread-bound: one stream per thread at a
// time; streams are independent.

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

class Sha256Stream {
 public:
  static constexpr size_t kDigestSize = 32;

  Sha256Stream();
  // Feeds `size` bytes.
  void Update(const uint8_t* data, size_t size);
  // The digest of everything fed; the stream starts over afterwards.
  void Final(std::span<uint8_t, kDigestSize> digest);

 private:
  // The library's state, kept here so that its header stays in the source.
  alignas(16) uint8_t state_[128];
};

}  // namespace platform
