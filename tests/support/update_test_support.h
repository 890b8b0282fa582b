#pragma once
// Test support for the update path: a simulated panel in a temporary folder (a kernel command line file, a
// running image's header partition and a fallback partition, both plain files), firmware images built the way
// the verifier checks them, and chunk messages.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "tests/support/scoped_temp_dir.h"
#include "tools/fwimage/fw_image.h"
#include "tools/fwimage/image_signing.h"
#include "updater/chunk_message.h"
#include "updater/image/firmware_header.h"
#include "updater/image/geometry.h"
#include "updater/updater_config.h"
#include "util/byte_codec.h"

namespace updtest {

inline constexpr uint32_t kMagic = image::FirmwareHeader::kMagic;

// Recomputes `imageCrc64` of `img` over its whole content with bytes 32-47 taken as 0xFF.
inline void SetImageCrc(std::vector<uint8_t>& img) {
  util::WriteU64Le(img, image::FirmwareHeader::kImageCrc64Offset, fwimage::ImageCrc64(img));
}

// Sets the last 8 bytes of `img` so that its CRC-64 is `target`, and stores `target` as its imageCrc64: an
// image that a release identity names and that still verifies (fwimage::ForgeCrc).
inline void ForgeImageCrc(std::vector<uint8_t>& img, uint64_t target) {
  if (!fwimage::ForgeCrc(img, target))
    std::abort();
}

// Signs `img` (a whole partition) in place as `fwimage sign` does, with the Ed25519 key of `seed`; the
// trailer's place is made erased flash first, as an image built for signing leaves it.
inline void SignImage(std::vector<uint8_t>& img, const std::array<uint8_t, 32>& seed,
                      uint32_t securityVersion) {
  std::fill(img.end() - image::kTrailerSize, img.end(), 0xFF);
  std::string error;
  if (!fwimage::SignImage(img, seed, securityVersion, error))
    std::abort();
}

// The stand-in image of release row `row` (fwimage make --release-version 2.3.ROW --seed ROW --forge-crc
// <releaseId1 of the row>), whose whole digest is that row's placeholder pin.
inline std::vector<uint8_t> StandInRelease(int row, uint64_t releaseId1) {
  fwimage::ImageSpec wanted;
  wanted.seed = static_cast<uint64_t>(row);
  wanted.versionMinor = 3;
  wanted.versionPatch = static_cast<uint32_t>(row);
  std::vector<uint8_t> img;
  std::string error;
  if (!fwimage::MakeImage(wanted, img, error) || !fwimage::ForgeCrc(img, releaseId1))
    std::abort();
  return img;
}

// 64 lower-case hexadecimal digits: a public key as a key file line holds it.
inline std::string Hex(std::span<const uint8_t> bytes) {
  return fwimage::Hex(bytes);
}

// A full-partition image: a valid header, deterministic content, `imageCrc64` computed with bytes 32-47 taken
// as 0xFF. `versions` are written from header offset 48 on.
inline std::vector<uint8_t> MakeImage(uint32_t seed = 1, uint32_t sequence = 7,
                                      const std::vector<std::pair<size_t, uint32_t>>& versions = {}) {
  std::vector<uint8_t> img(image::kPartitionSize);
  std::mt19937 rng(seed);
  for (auto& b : img)
    b = static_cast<uint8_t>(rng());
  for (size_t i = 0; i < 116; ++i)
    img[i] = 0;
  util::WriteU32Le(img, 4, kMagic);
  util::WriteU32Le(img, 12, 2);
  util::WriteU32Le(img, 16, 5);
  util::WriteU32Le(img, 20, seed);
  util::WriteU32Le(img, 24, 0x10000);
  util::WriteU32Le(img, 28, 0x8000000);
  for (auto [off, v] : versions)
    util::WriteU32Le(img, off, v);
  SetImageCrc(img);
  util::WriteU32Le(img, 40, sequence);
  return img;
}

// Whether a chunk message is the last of its update.
enum class Position { kNotLast, kLast };
inline Position LastIf(bool last) {
  return last ? Position::kLast : Position::kNotLast;
}

// A chunk message for block `index` of `img` (or of `data` when given).
inline std::vector<uint8_t> MakeChunk(const uint8_t* data, uint32_t index, Position position,
                                      uint32_t length = 65536) {
  std::vector<uint8_t> m(updater::chunk::kMessageSize);
  util::WriteU32Le(m, 0, (index << 8) | (position == Position::kLast ? updater::chunk::kLastChunkFlag : 0));
  util::WriteU32Le(m, 4, length);
  std::copy(data, data + updater::chunk::kDataSize, m.begin() + updater::chunk::kHeaderSize);
  return m;
}

inline void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytesOut) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytesOut.data()), static_cast<std::streamsize>(bytesOut.size()));
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// A temporary panel: cmdline "console=ttyS0 header=DIR/hdr fallback=DIR/fb quiet\n" (either word can be left
// out or replaced), a running header partition with a given sequence, and an empty fallback partition file.
class Panel {
 public:
  Panel() {
    dir_ = temp_.Path();
    header_ = dir_ / "hdr";
    fallback_ = dir_ / "fb";
    cmdline_ = dir_ / "cmdline";
    SetCmdline("console=ttyS0 header=" + header_.string() + " fallback=" + fallback_.string() + " quiet\n");
    SetRunningSequence(41);
    WriteFile(fallback_, {});
  }
  void SetCmdline(const std::string& text) {
    std::ofstream f(cmdline_, std::ios::trunc);
    f << text;
  }
  void SetRunningSequence(uint32_t seq) {
    std::vector<uint8_t> running = MakeImage(99, seq);
    running.resize(65536);
    WriteFile(header_, running);
  }
  const std::filesystem::path& dir() const { return dir_; }
  const std::filesystem::path& header() const { return header_; }
  const std::filesystem::path& fallback() const { return fallback_; }
  std::string cmdline() const { return cmdline_.string(); }
  // Every path the process would read, inside the panel's folder: this command line, and a key file, a
  // rollback floor and a credential folder that do not exist unless a test makes them.
  updater::UpdaterConfig Config() const {
    return updater::UpdaterConfig{
        .cmdlinePath = cmdline_.string(),
        .imageKeysPath = (dir_ / "image-keys").string(),
        .rollbackFloorPath = (dir_ / "rollback-floor").string(),
        .busCredentialDir = (dir_ / "bus").string(),
    };
  }

 private:
  testsupport::ScopedTempDir temp_{"updpanel."};
  std::filesystem::path dir_, header_, fallback_, cmdline_;
};

}  // namespace updtest
