#include "updater/image/signature_trailer.h"

#include <algorithm>

#include "util/byte_codec.h"

namespace image {

std::optional<SignatureTrailer> SignatureTrailer::Decode(std::span<const uint8_t, kSize> bytes) {
  if (!std::equal(kMagic.begin(), kMagic.end(), bytes.begin() + kMagicOffset))
    return std::nullopt;
  if (util::ReadU32Le(bytes, kFormatVersionOffset) != kFormatVersion)
    return std::nullopt;
  SignatureTrailer t;
  t.securityVersion = util::ReadU32Le(bytes, kSecurityVersionOffset);
  std::copy_n(bytes.begin() + kKeyIdOffset, kKeyIdSize, t.keyId.begin());
  std::copy_n(bytes.begin() + kSignatureOffset, kSignatureSize, t.signature.begin());
  return t;
}

void SignatureTrailer::Encode(std::span<uint8_t, kSize> bytes) const {
  std::fill(bytes.begin(), bytes.end(), 0);
  std::copy(kMagic.begin(), kMagic.end(), bytes.begin() + kMagicOffset);
  util::WriteU32Le(bytes, kFormatVersionOffset, kFormatVersion);
  util::WriteU32Le(bytes, kSecurityVersionOffset, securityVersion);
  std::copy(keyId.begin(), keyId.end(), bytes.begin() + kKeyIdOffset);
  std::copy(signature.begin(), signature.end(), bytes.begin() + kSignatureOffset);
}

}  // namespace image
