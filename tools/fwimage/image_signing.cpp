#include "tools/fwimage/image_signing.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/ed25519.h"
#include "tools/fwimage/fw_image.h"
#include "updater/image/image_check.h"
#include "updater/image/image_digest.h"
#include "updater/image/signature_trailer.h"
#include "util/byte_codec.h"
#include "util/crc64.h"

namespace fwimage {

namespace {

using image::ImageDigest;
using image::ImageTrust;
using image::SignatureTrailer;

bool WriteText(const std::string& path, const std::string& text, mode_t mode, std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (close(fd) != 0 || !ok) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

// The first line of `path` that is not blank or a comment, as a 32-byte value.
bool ReadKeyLine(const char* path, std::array<uint8_t, 32>& out, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = std::string("cannot open ") + path + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    std::string_view t = line;
    const size_t start = t.find_first_not_of(" \t\r");
    if (start == std::string_view::npos || t[start] == '#')
      continue;
    t.remove_prefix(start);
    if (ImageTrust::ParseKey(t.substr(0, t.find_first_of(" \t\r")), out))
      return true;
    break;
  }
  error = std::string(path) + " holds no key (64 hexadecimal digits)";
  return false;
}

std::span<uint8_t, SignatureTrailer::kSize> TrailerOf(std::vector<uint8_t>& image) {
  return std::span<uint8_t, SignatureTrailer::kSize>(image.data() + SignatureTrailer::kOffset,
                                                     SignatureTrailer::kSize);
}

}  // namespace

std::string Hex(std::span<const uint8_t> bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (const uint8_t b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

bool WriteNewKeyPair(const std::string& out, PublicKey& pub, std::string& error) {
  Seed seed;
  PublicKey made;
  if (!platform::RandomBytes(seed) || !platform::Ed25519PublicKey(seed, made)) {
    error = "cannot make a key pair";
    return false;
  }
  const bool ok =
      WriteText(out, Hex(seed) + "\n", 0600, error) && WriteText(out + ".pub", Hex(made) + "\n", 0644, error);
  seed.fill(0);
  if (ok)
    pub = made;
  return ok;
}

bool ReadSeedFile(const char* path, Seed& seed, std::string& error) {
  return ReadKeyLine(path, seed, error);
}

bool ReadPublicKeyFile(const char* path, PublicKey& pub, std::string& error) {
  return ReadKeyLine(path, pub, error);
}

bool SignImage(std::vector<uint8_t>& image, const Seed& seed, uint32_t securityVersion, std::string& error) {
  if (image.size() != kPartitionSize) {
    error = "only a whole partition of " + std::to_string(kPartitionSize) + " bytes can be signed";
    return false;
  }
  const auto at = TrailerOf(image);
  const bool erased = std::all_of(at.begin(), at.end(), [](uint8_t b) { return b == 0xFF; });
  if (!erased && !SignatureTrailer::Decode(at)) {
    error = "the last " + std::to_string(SignatureTrailer::kSize) +
            " bytes of the image, where the signature goes, hold content (they must be 0xFF)";
    return false;
  }
  PublicKey pub;
  if (!platform::Ed25519PublicKey(seed, pub)) {
    error = "cannot derive the public key";
    return false;
  }
  SignatureTrailer t;
  t.securityVersion = securityVersion;
  t.keyId = ImageTrust::KeyIdOf(pub);
  t.Encode(at);
  if (!platform::Ed25519Sign(seed, ImageDigest::Of(image).signing, t.signature)) {
    error = "cannot sign";
    return false;
  }
  t.Encode(at);
  util::WriteU64Le(util::MutableBytes(image.data(), kHeaderSize), image::FirmwareHeader::kImageCrc64Offset,
                   ImageCrc64(image));
  return true;
}

bool ForgeCrc(std::vector<uint8_t>& image, uint64_t target) {
  return image.size() >= kHeaderSize + 8 && ForgeCrc(image, target, image.size() - 8);
}

bool ForgeCrc(std::vector<uint8_t>& image, uint64_t target, size_t at) {
  if (at < kHeaderSize || at > image.size() || image.size() - at < 8)
    return false;
  auto crcWithTail = [&](uint64_t tail) {
    util::WriteU64Le(util::MutableBytes(image.data(), image.size()), at, tail);
    return ImageCrc64(image);
  };
  // CRC(tail) = base ^ sum of column[i] over the set bits i of tail: solve for CRC(tail) == target by
  // elimination over GF(2), each row keeping the combination of tail bits it stands for.
  const uint64_t base = crcWithTail(0);
  uint64_t column[64], bits[64];
  for (int i = 0; i < 64; ++i) {
    column[i] = crcWithTail(uint64_t{1} << i) ^ base;
    bits[i] = uint64_t{1} << i;
  }
  uint64_t want = target ^ base, tail = 0;
  for (int bit = 63, row = 0; bit >= 0 && row < 64; --bit) {
    int pivot = row;
    while (pivot < 64 && ((column[pivot] >> bit) & 1) == 0)
      ++pivot;
    if (pivot == 64)
      continue;
    std::swap(column[row], column[pivot]);
    std::swap(bits[row], bits[pivot]);
    for (int r = 0; r < 64; ++r) {
      if (r != row && ((column[r] >> bit) & 1)) {
        column[r] ^= column[row];
        bits[r] ^= bits[row];
      }
    }
    if ((want >> bit) & 1) {
      want ^= column[row];
      tail ^= bits[row];
    }
    ++row;
  }
  if (want != 0)
    return false;
  crcWithTail(tail);
  util::WriteU64Le(util::MutableBytes(image.data(), kHeaderSize), image::FirmwareHeader::kImageCrc64Offset,
                   target);
  return ImageCrc64(image) == target;
}

std::string DescribeSignature(std::span<const uint8_t> image, const std::optional<PublicKey>& pub,
                              bool& verifies) {
  static const ImageTrust kNoKeys;
  image::ImageCheck check = image::ImageCheck::WithDigest(kNoKeys);
  check.Update(image.data(), image.size());
  const std::optional<SignatureTrailer> t = check.Trailer();
  const ImageDigest::Digests digests = check.Digests();
  const ImageDigest::Digest& digest = digests.signing;
  std::string out = "digest:         " + Hex(digest) + "\n" + "pin:            " + Hex(digests.whole) + "\n";
  verifies = false;
  if (!t) {
    out += "signature:      none (unsigned image)\n";
    return out;
  }
  out += "trailer:        format " + std::to_string(SignatureTrailer::kFormatVersion) +
         ", security version " + std::to_string(t->securityVersion) + ", key id " + Hex(t->keyId) + "\n";
  if (!pub) {
    out += "signature:      not checked (no --pub)\n";
    return out;
  }
  verifies = ImageTrust::KeyIdOf(*pub) == t->keyId && platform::Ed25519Verify(*pub, digest, t->signature);
  out += std::string("signature:      ") +
         (verifies ? "verifies against key " : "DOES NOT VERIFY against key ") +
         Hex(ImageTrust::KeyIdOf(*pub)) + "\n";
  return out;
}

}  // namespace fwimage
