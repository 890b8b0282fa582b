#include "platform/ed25519.h"

#include <sodium.h>

namespace platform {
namespace {

static_assert(crypto_sign_SEEDBYTES == kEd25519SeedSize);
static_assert(crypto_sign_PUBLICKEYBYTES == kEd25519PublicKeySize);
static_assert(crypto_sign_BYTES == kEd25519SignatureSize);

// sodium_init is idempotent and thread-safe; it returns 1 when the library was initialised before.
bool Ready() {
  return sodium_init() >= 0;
}

}  // namespace

bool Ed25519Verify(std::span<const uint8_t, kEd25519PublicKeySize> publicKey,
                   std::span<const uint8_t> message,
                   std::span<const uint8_t, kEd25519SignatureSize> signature) {
  return Ready() &&
         crypto_sign_verify_detached(signature.data(), message.data(), message.size(), publicKey.data()) == 0;
}

bool Ed25519PublicKey(std::span<const uint8_t, kEd25519SeedSize> seed,
                      std::span<uint8_t, kEd25519PublicKeySize> publicKey) {
  unsigned char secret[crypto_sign_SECRETKEYBYTES];
  const bool ok = Ready() && crypto_sign_seed_keypair(publicKey.data(), secret, seed.data()) == 0;
  sodium_memzero(secret, sizeof secret);
  return ok;
}

bool Ed25519Sign(std::span<const uint8_t, kEd25519SeedSize> seed, std::span<const uint8_t> message,
                 std::span<uint8_t, kEd25519SignatureSize> signature) {
  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret[crypto_sign_SECRETKEYBYTES];
  bool ok = Ready() && crypto_sign_seed_keypair(publicKey, secret, seed.data()) == 0;
  ok = ok && crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret) == 0;
  sodium_memzero(secret, sizeof secret);
  return ok;
}

bool RandomBytes(std::span<uint8_t> out) {
  if (!Ready())
    return false;
  randombytes_buf(out.data(), out.size());
  return true;
}

}  // namespace platform
