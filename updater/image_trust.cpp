#include "updater/image_trust.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "log/log.h"
#include "platform/sha256_stream.h"
#include "updater/release_table.h"

namespace updater {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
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

ImageTrust ImageTrust::Load(const char* keysPath, const char* floorPath) {
  ImageTrust trust;
  trust.floorPath_ = floorPath ? floorPath : "";
  // C stdio, not iostreams: a file stream's first use costs the process about 380 KiB of resident memory.
  FILE* in = std::fopen(keysPath, "r");
  if (!in) {
    if (errno != ENOENT) {
      // There is a key file we cannot read: refuse images rather than accept every one.
      trust.installed_ = true;
      LOG_E("Image keys: cannot read %s: %s", keysPath, std::strerror(errno));
    }
    return trust;
  }
  char line[256];
  for (int number = 1; std::fgets(line, sizeof line, in); ++number) {
    std::string_view text = line;
    const bool tooLong = !(!text.empty() && text.back() == '\n') && !std::feof(in);
    if (tooLong) {
      // Longer than any key line: the rest of it is skipped, the line counted as not a key.
      for (int c = 0; c != '\n' && c != EOF;)
        c = std::fgetc(in);
    }
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || text[start] == '#')
      continue;
    text.remove_prefix(start);
    trust.installed_ = true;
    Key k;
    if (tooLong || !ParseKey(text.substr(0, text.find_first_of(" \t\r\n")), k.key)) {
      LOG_E("Image keys: line %d of %s is not a public key", number, keysPath);
      continue;
    }
    k.id = KeyIdOf(k.key);
    trust.keys_.push_back(k);
  }
  std::fclose(in);
  if (trust.installed_)
    LOG_I("Image keys: %zu public key(s) from %s; only signed or pinned images are accepted",
          trust.keys_.size(), keysPath);
  return trust;
}

bool ImageTrust::ReadFloor(const char* path, uint32_t& floor) {
  floor = 0;
  FILE* f = std::fopen(path, "r");
  if (!f)
    return errno == ENOENT;
  char text[32] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, f);
  const bool complete = std::feof(f) != 0 && !std::ferror(f);
  std::fclose(f);
  if (!complete)
    return false;
  std::string_view v(text, n);
  if (!v.empty() && v.back() == '\n')
    v.remove_suffix(1);
  int base = 10;
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    v.remove_prefix(2);
    base = 16;
  }
  if (v.empty())
    return false;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), floor, base);
  if (ec != std::errc() || end != v.data() + v.size()) {
    floor = 0;
    return false;
  }
  return true;
}

ImageTrust::Verdict ImageTrust::Check(const ImageDigest::Digest& digest,
                                      const std::optional<SignatureTrailer>& trailer) const {
  if (trailer) {
    for (const Key& k : keys_) {
      if (k.id != trailer->keyId || !platform::Ed25519Verify(k.key, digest, trailer->signature))
        continue;
      uint32_t floor = 0;
      if (!floorPath_.empty() && !ReadFloor(floorPath_.c_str(), floor)) {
        LOG_E("Rollback floor: %s does not hold a number", floorPath_.c_str());
        return Verdict::kBelowFloor;
      }
      return trailer->securityVersion < floor ? Verdict::kBelowFloor : Verdict::kAccepted;
    }
  }
  return IsPinnedRelease(digest) ? Verdict::kAccepted : Verdict::kBadSignature;
}

}  // namespace updater
