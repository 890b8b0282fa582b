#pragma once
// Ed25519 signatures (RFC 8032) through libsodium; this file's source is the only one that includes the
// library's header. Reentrant: every call may run on any thread.
//
// A key pair is made from a 32-byte seed (the private key as stored); the public key is 32 bytes, a signature
// 64. Failures are results: false when the library cannot be initialised or a signature does not verify.

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

inline constexpr size_t kEd25519SeedSize = 32;
inline constexpr size_t kEd25519PublicKeySize = 32;
inline constexpr size_t kEd25519SignatureSize = 64;

// Whether `signature` is a valid signature of `message` by the holder of `publicKey`.
[[nodiscard]] bool Ed25519Verify(std::span<const uint8_t, kEd25519PublicKeySize> publicKey,
                                 std::span<const uint8_t> message,
                                 std::span<const uint8_t, kEd25519SignatureSize> signature);

// The public key of the key pair made from `seed`.
[[nodiscard]] bool Ed25519PublicKey(std::span<const uint8_t, kEd25519SeedSize> seed,
                                    std::span<uint8_t, kEd25519PublicKeySize> publicKey);

// Signs `message` with the key pair made from `seed`.
[[nodiscard]] bool Ed25519Sign(std::span<const uint8_t, kEd25519SeedSize> seed,
                               std::span<const uint8_t> message,
                               std::span<uint8_t, kEd25519SignatureSize> signature);

// Fills `out` from the system's random source (for new seeds).
[[nodiscard]] bool RandomBytes(std::span<uint8_t> out);

}  // namespace platform
