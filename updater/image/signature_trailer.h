#pragma once
// SignatureTrailer: the 128 bytes at a fixed place near the end of a signed firmware image (the last 128
// bytes of the partition). The firmware header does not describe them and the image's CRC-64 covers them, so
// senders and peers that know only the header see an ordinary image. All numbers little-endian:
//
//   offset size  field
//        0    8  magic, the ASCII bytes "FWSIGNED"
//        8    4  formatVersion, 2 (1: the signature left header bytes 44-47 out; refused)
//       12    4  securityVersion: refused below the device's rollback floor
//       16    8  keyId: the first 8 bytes of the SHA-256 of the signing key's 32-byte public key
//       24    8  reserved, 0
//       32   64  signature: Ed25519 over the signing digest (ImageDigest: the SHA-256 of the whole
//                partition with header bytes 32-43 and this signature field taken as 0xFF)
//       96   32  reserved, 0
//
// A value type; reentrant.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "updater/image/geometry.h"

namespace image {

struct SignatureTrailer {
  static constexpr size_t kSize = kTrailerSize;
  static constexpr size_t kOffset = kTrailerOffset;  // in the partition
  static constexpr size_t kMagicOffset = 0;
  static constexpr size_t kFormatVersionOffset = 8;
  static constexpr size_t kSecurityVersionOffset = 12;
  static constexpr size_t kKeyIdOffset = 16;
  static constexpr size_t kSignatureOffset = kSignatureFieldOffset;
  static constexpr size_t kKeyIdSize = 8;
  static constexpr size_t kSignatureSize = kSignatureFieldSize;
  static constexpr std::array<uint8_t, 8> kMagic = {'F', 'W', 'S', 'I', 'G', 'N', 'E', 'D'};
  static constexpr uint32_t kFormatVersion = 2;

  using KeyId = std::array<uint8_t, kKeyIdSize>;

  uint32_t securityVersion = 0;
  KeyId keyId = {};
  std::array<uint8_t, kSignatureSize> signature = {};

  // The trailer in `bytes`, or none when the magic or the format version is not this one's (an unsigned
  // image).
  static std::optional<SignatureTrailer> Decode(std::span<const uint8_t, kSize> bytes);
  // Writes the whole trailer, reserved bytes 0.
  void Encode(std::span<uint8_t, kSize> bytes) const;
};

}  // namespace image
