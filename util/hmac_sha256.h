#pragma once
// SHA-256 and HMAC-SHA-256 (FIPS 180-4, RFC 2104), self-contained: the bus login derivation needs one MAC
// at connection time, and a general crypto library's initialisation costs the process megabytes of
// resident memory for it.

#include <cstddef>
#include <cstdint>

namespace util {

inline constexpr size_t kSha256Size = 32;

void Sha256(const uint8_t* data, size_t size, uint8_t out[kSha256Size]);
void HmacSha256(const uint8_t* key, size_t keySize, const uint8_t* message, size_t messageSize,
                uint8_t out[kSha256Size]);

// Overwrites `size` bytes in a way the compiler keeps (for secrets on the stack).
void SecureZero(void* data, size_t size);

}  // namespace util
