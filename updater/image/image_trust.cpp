#include "updater/image/image_trust.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "log/log.h"
#include "platform/local_file.h"
#include "platform/sha256_stream.h"
#include "updater/image/release_pins.h"

namespace image {
namespace {

constexpr size_t kMaxFloorFileSize = 31;

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

}  // namespace

bool ImageTrust::ParseKey(std::string_view hex, PublicKey& key) {
  if (hex.size() != 2 * key.size())
    return false;
  for (size_t i = 0; i < key.size(); ++i) {
    const int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0)
      return false;
    key[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

SignatureTrailer::KeyId ImageTrust::KeyIdOf(const PublicKey& key) {
  platform::Sha256Stream sha;
  sha.Update(key.data(), key.size());
  std::array<uint8_t, platform::Sha256Stream::kDigestSize> digest;
  sha.Final(digest);
  SignatureTrailer::KeyId id;
  std::memcpy(id.data(), digest.data(), id.size());
  return id;
}

ImageTrust ImageTrust::Load(const std::string& keysPath, const std::string& floorPath) {
  ImageTrust trust;
  trust.floorPath_ = floorPath;
  std::string text;
  const platform::LocalFileRefusal why =
      platform::ReadLocalFile(keysPath.c_str(), kMaxKeyFileSize, platform::OwnerRule::kRoot, text);
  if (why == platform::LocalFileRefusal::kMissing)
    return trust;
  // From here on the file exists: whatever it holds, only signed or pinned images pass.
  trust.installed_ = true;
  if (why != platform::LocalFileRefusal::kNone) {
    LOG_E("Image keys: %s refused (%s): only pinned releases are accepted", keysPath.c_str(),
          platform::LocalFileRefusalText(why));
    return trust;
  }
  int firstBad = 0, bad = 0, number = 0;
  for (std::string_view rest = text; !rest.empty();) {
    ++number;
    const size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    while (!line.empty() && IsBlank(line.front()))
      line.remove_prefix(1);
    if (line.empty() || line.front() == '#')
      continue;
    const std::string_view word =
        line.substr(0, std::find_if(line.begin(), line.end(), IsBlank) - line.begin());
    Key k;
    if (!ParseKey(word, k.key)) {
      if (bad++ == 0)
        firstBad = number;
      continue;
    }
    k.id = KeyIdOf(k.key);
    k.line = number;
    trust.keys_.push_back(k);
  }
  if (bad > 0) {
    LOG_E("Image keys: line %d of %s is not a public key (%d such line(s))", firstBad, keysPath.c_str(), bad);
  } else if (trust.keys_.empty()) {
    LOG_E("Image keys: %s holds no key: only pinned releases are accepted", keysPath.c_str());
  }
  LOG_I("Image keys: %zu public key(s) from %s; only signed or pinned images are accepted",
        trust.keys_.size(), keysPath.c_str());
  return trust;
}

bool ImageTrust::ReadFloor(const char* path, uint32_t& floor) {
  floor = 0;
  std::string text;
  const platform::LocalFileRefusal why =
      platform::ReadLocalFile(path, kMaxFloorFileSize, platform::OwnerRule::kRoot, text);
  if (why == platform::LocalFileRefusal::kMissing)
    return true;
  if (why != platform::LocalFileRefusal::kNone) {
    LOG_E("Rollback floor: %s refused (%s)", path, platform::LocalFileRefusalText(why));
    return false;
  }
  std::string_view v = text;
  if (!v.empty() && v.back() == '\n')
    v.remove_suffix(1);
  int base = 10;
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    v.remove_prefix(2);
    base = 16;
  }
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), floor, base);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size()) {
    floor = 0;
    LOG_E("Rollback floor: %s does not hold a number", path);
    return false;
  }
  return true;
}

ImageTrust::Vouching ImageTrust::Vouch(const Evidence& evidence) const {
  const std::optional<SignatureTrailer>& trailer = evidence.trailer;
  if (trailer) {
    for (const Key& k : keys_) {
      if (k.id == trailer->keyId &&
          platform::Ed25519Verify(k.key, evidence.digests.signing, trailer->signature)) {
        return {Vouching::Kind::kSigned, k.line, trailer->securityVersion};
      }
    }
  }
  // A pin stands only for the release its imageCrc64 names, and counts every byte of the image.
  const int row = ReleaseRowOf(evidence.imageCrc64);
  if (row >= 0 && evidence.digests.whole == ReleasePinOf(row))
    return {Vouching::Kind::kPinned, 0, 0};
  return {};
}

ImageError ImageTrust::Check(const Evidence& evidence) const {
  // First whether the image is signed by a known key or is the pin of its own release; only then its
  // security version against the floor (an unsigned release has security version 0).
  const Vouching vouching = Vouch(evidence);
  if (vouching.kind == Vouching::Kind::kNone)
    return ImageError::kBadSignature;
  uint32_t floor = 0;
  if (!floorPath_.empty() && !ReadFloor(floorPath_.c_str(), floor))
    return ImageError::kNotAllowed;
  return vouching.securityVersion < floor ? ImageError::kNotAllowed : ImageError::kNone;
}

}  // namespace image
