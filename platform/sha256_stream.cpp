#include "platform/sha256_stream.h"

#include <sodium.h>

#include <new>

namespace platform {
namespace {

static_assert(sizeof(crypto_hash_sha256_state) <= 128);
static_assert(alignof(crypto_hash_sha256_state) <= 16);
static_assert(crypto_hash_sha256_BYTES == Sha256Stream::kDigestSize);

crypto_hash_sha256_state* State(uint8_t* storage) {
  return std::launder(reinterpret_cast<crypto_hash_sha256_state*>(storage));
}

}  // namespace

Sha256Stream::Sha256Stream() {
  crypto_hash_sha256_init(new (state_) crypto_hash_sha256_state);
}

void Sha256Stream::Update(const uint8_t* data, size_t size) {
  crypto_hash_sha256_update(State(state_), data, size);
}

void Sha256Stream::Final(std::span<uint8_t, kDigestSize> digest) {
  crypto_hash_sha256_final(State(state_), digest.data());
  crypto_hash_sha256_init(State(state_));
}

}  // namespace platform
