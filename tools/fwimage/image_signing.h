#pragma once
// Signing of full-partition firmware images, and the key files of `fwimage keygen`, for hosts and tests.
//
// A signed image carries an image::SignatureTrailer in the last 128 bytes of the partition: its Ed25519
// signature covers the signing digest (image::ImageDigest), and the image's CRC-64 is computed after
// signing, so it covers the trailer too. Key files are text: the private key is the 32-byte seed as 64 hexadecimal digits (written
// with mode 0600), the public key the 32 bytes as 64 hexadecimal digits, the line format of the device's
// image key file. Reentrant.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "updater/image/image_trust.h"

namespace fwimage {

using Seed = std::array<uint8_t, 32>;
using PublicKey = image::ImageTrust::PublicKey;

// A new key pair: OUT holds the seed, OUT.pub the public key. False (with `error`) when a file cannot be
// written or exists already.
[[nodiscard]] bool WriteNewKeyPair(const std::string& out, PublicKey& pub, std::string& error);
// The seed of a private key file, or the first key of a public key file.
[[nodiscard]] bool ReadSeedFile(const char* path, Seed& seed, std::string& error);
[[nodiscard]] bool ReadPublicKeyFile(const char* path, PublicKey& pub, std::string& error);
std::string Hex(std::span<const uint8_t> bytes);

// Signs `image` (a whole partition) in place with `securityVersion`, then stores its CRC-64. False (with
// `error`) when the trailer's place holds anything but 0xFF or an earlier trailer: content that signing
// would overwrite.
[[nodiscard]] bool SignImage(std::vector<uint8_t>& image, const Seed& seed, uint32_t securityVersion,
                             std::string& error);

// Sets the 8 bytes of `image` at `at` (by default its last 8) so that its CRC-64 is `target`, and stores
// `target` as its imageCrc64: an unsigned image that a given release identity names. The CRC-64 is affine in
// those 64 bits. False when the 8 bytes do not lie after the header and inside the image.
[[nodiscard]] bool ForgeCrc(std::vector<uint8_t>& image, uint64_t target);
[[nodiscard]] bool ForgeCrc(std::vector<uint8_t>& image, uint64_t target, size_t at);

// The lines of `fwimage info` about signing: the signing digest and the whole digest (a pin), the trailer,
// and with `pub` whether the signature verifies against it (`verifies`; false without a trailer).
std::string DescribeSignature(std::span<const uint8_t> image, const std::optional<PublicKey>& pub,
                              bool& verifies);

}  // namespace fwimage
