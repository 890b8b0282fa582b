#pragma once
// ImageTrust: which firmware images this device accepts beyond a matching CRC-64.
//
// Opt-in: while the image key file (UpdaterConfig::imageKeysPath, root-only) does not exist, nothing is
// installed and every image with a matching CRC-64 is accepted, as the device always did. Once the file
// exists, an image is accepted only when
//   - its SignatureTrailer names a key of the file and its signature over the signing digest verifies, and
//     its security version is not below the rollback floor (a root-only file holding one number; absent:
//     no floor); or
//   - its whole digest is the pin of the release-table row that its imageCrc64 identifies (the unsigned old
//     releases, ReleasePinOf), and the floor is 0: an unsigned release has security version 0.
//
// Key file: one public key per line as 64 hexadecimal digits, optionally followed by a blank and a comment;
// blank lines and lines starting with '#' are ignored. It is read only when it is a regular file owned by
// root, not writable by others and at most 64 KiB (platform::ReadLocalFile: no link followed, never
// blocking). A file that exists but is refused, cannot be read, is empty or holds a line that is not a key
// counts as installed all the same, with the keys it does hold (none for a refused file): a damaged file
// refuses images instead of accepting every one. Each such file gives one "[E] Image keys: ..." line.
//
// The keys are read once (Load); the floor is read at every check, so it can be raised without a restart.
// Reentrant after Load: Check only reads the keys.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ed25519.h"
#include "updater/image/image_digest.h"
#include "updater/image/image_error.h"
#include "updater/image/signature_trailer.h"

namespace image {

class ImageTrust {
 public:
  using PublicKey = std::array<uint8_t, platform::kEd25519PublicKeySize>;
  static constexpr size_t kMaxKeyFileSize = 65536;

  // What the check of an image found, for the verdict.
  struct Evidence {
    uint64_t imageCrc64;                      // the header's, which matched the partition
    ImageDigest::Digests digests;             // of the partition
    std::optional<SignatureTrailer> trailer;  // none: unsigned
  };

  // No keys: nothing installed.
  ImageTrust() = default;
  // Reads the key file at `keysPath`; `floorPath` names the rollback floor file (empty: no floor).
  static ImageTrust Load(const std::string& keysPath, const std::string& floorPath);

  // Whether a key file exists (usable or not).
  bool Installed() const { return installed_; }
  // How many usable keys it holds.
  size_t KeyCount() const { return keys_.size(); }

  // What vouches for a verified image, before the floor: a known key's signature (the key's line in the key
  // file and the trailer's security version), the pin of its own release (security version 0), or nothing.
  struct Vouching {
    enum class Kind { kNone, kSigned, kPinned } kind = Kind::kNone;
    int keyLine = 0;  // kSigned: the line of the key file that holds the key (1: the first)
    uint32_t securityVersion = 0;
  };
  Vouching Vouch(const Evidence& evidence) const;

  // The verdict on a verified image: ImageError::kNone (accepted), kBadSignature (neither signed by a known
  // key nor the pin of its own release) or kNotAllowed (below the rollback floor, or the floor unreadable).
  // Only when Installed().
  ImageError Check(const Evidence& evidence) const;

  // The key id of a public key: the first 8 bytes of its SHA-256.
  static SignatureTrailer::KeyId KeyIdOf(const PublicKey& key);
  // A key from its 64 hexadecimal digits (either case); false for anything else.
  static bool ParseKey(std::string_view hex, PublicKey& key);

  // The rollback floor at `path`: true with `floor` set when the file holds a number (decimal or 0x...,
  // optionally followed by a line feed) and passes the checks of the key file (at most 31 bytes); true with
  // floor 0 when it does not exist; false (logged, naming the cause) otherwise.
  static bool ReadFloor(const char* path, uint32_t& floor);

 private:
  struct Key {
    SignatureTrailer::KeyId id;
    PublicKey key;
    int line;
  };
  bool installed_ = false;
  std::vector<Key> keys_;
  std::string floorPath_;
};

}  // namespace image
