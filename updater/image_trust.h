#pragma once
// ImageTrust: which firmware images this device accepts beyond a matching CRC-64.
//
// Opt-in: while the image key file (build setting UPDATER_IMAGE_KEYS, root-only) is absent or holds no key,
// nothing is installed and every image with a matching CRC-64 is accepted, as the device always did. Once it
// holds one or more Ed25519 public keys, an image is accepted only when
//   - its SignatureTrailer names a key of the file and its signature over the ImageDigest verifies, and its
//     security version is not below the rollback floor (build setting UPDATER_ROLLBACK_FLOOR: a root-only
//     file holding one number; absent: no floor); or
//   - its ImageDigest equals the pin of a row of the ReleaseTable (the unsigned old releases).
//
// Key file: one public key per line as 64 hexadecimal digits, optionally followed by a blank and a comment;
// blank lines and lines starting with '#' are ignored. A line that is not a key is logged and makes the file
// count as installed all the same, so a damaged file refuses images instead of accepting every one.
//
// The keys are read once (Load); the floor is read at every check, so it can be raised without a restart.
// Reentrant after Load: Check only reads the keys.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ed25519.h"
#include "updater/image_digest.h"
#include "updater/signature_trailer.h"

namespace updater {

class ImageTrust {
 public:
  using PublicKey = std::array<uint8_t, platform::kEd25519PublicKeySize>;

  enum class Verdict {
    kAccepted,      // signed by a known key at or above the floor, or pinned
    kBadSignature,  // neither signed by a known key nor pinned
    kBelowFloor,    // signed, but its security version is below the floor
  };

  // No keys: nothing installed.
  ImageTrust() = default;
  // Reads the key file at `keysPath`; `floorPath` names the rollback floor file.
  static ImageTrust Load(const char* keysPath, const char* floorPath);

  // Whether the key file holds at least one line that is not blank or a comment.
  bool Installed() const { return installed_; }

  // The verdict on an image with the digest `digest` and the trailer `trailer` (none: unsigned). Only when
  // Installed().
  Verdict Check(const ImageDigest::Digest& digest, const std::optional<SignatureTrailer>& trailer) const;

  // The key id of a public key: the first 8 bytes of its SHA-256.
  static SignatureTrailer::KeyId KeyIdOf(const PublicKey& key);
  // A key from its 64 hexadecimal digits (either case); false for anything else.
  static bool ParseKey(std::string_view hex, PublicKey& key);

  // The rollback floor at `path`: true with `floor` set when the file holds a number (decimal or 0x...,
  // optionally followed by a line feed); true with floor 0 when it does not exist; false when it cannot be
  // read or holds anything else.
  static bool ReadFloor(const char* path, uint32_t& floor);

 private:
  struct Key {
    SignatureTrailer::KeyId id;
    PublicKey key;
  };
  bool installed_ = false;
  std::vector<Key> keys_;
  std::string floorPath_;
};

}  // namespace updater
