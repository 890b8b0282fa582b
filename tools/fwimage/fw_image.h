#pragma once
// Full-partition firmware images for hosts and tests: what `fwimage` writes and reads.
//
// An image is exactly one fallback partition (image::kPartitionSize, image/geometry.h): the 116-byte firmware
// header, then the payload (a file's bytes, or generated content), then 0xFF up to the end as erased flash
// reads. `imageCrc64` is the CRC-64 of the whole image with header bytes 32 to 47 taken as 0xFF, the value
// the device's partition verification computes (image::ImageCheck). Reentrant.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "updater/image/firmware_header.h"
#include "updater/image/geometry.h"

namespace fwimage {

inline constexpr size_t kPartitionSize = image::kPartitionSize;
inline constexpr size_t kBlockSize = image::kBlockSize;
inline constexpr size_t kBlockCount = image::kBlockCount;
inline constexpr size_t kHeaderSize = image::FirmwareHeader::kSize;
inline constexpr size_t kPayloadOffset = kHeaderSize;
inline constexpr size_t kMaxPayload = kPartitionSize - kPayloadOffset;
inline constexpr uint32_t kMagic = image::FirmwareHeader::kMagic;
inline constexpr size_t kDataVersionCount = image::FirmwareHeader::kDataVersionCount;
// Generated content (no payload file) fills the image up to this offset.
inline constexpr size_t kGeneratedEnd = 0xC00000;

// The names of the 17 data-section versions of the header, in header order (offset 48 + 4 * index).
inline constexpr const auto& kDataVersionNames = image::kDataVersionNames;
// Index of a data-version name, or none.
std::optional<size_t> DataVersionIndex(std::string_view name);

struct ImageSpec {
  uint32_t versionMajor = 2;
  uint32_t versionMinor = 6;
  uint32_t versionPatch = 0;
  uint32_t sequence = 0;
  uint32_t dataVersions[kDataVersionCount] = {};
  // The payload's bytes; when absent, deterministic content generated from `seed`.
  std::optional<std::vector<uint8_t>> payload;
  uint64_t seed = 0;
};

// Builds the whole image. False (with `error` set) when the payload does not fit the partition.
[[nodiscard]] bool MakeImage(const ImageSpec& request, std::vector<uint8_t>& image, std::string& error);

// The CRC-64 that the verifier computes over `image` (a whole partition as read back): header bytes 32 to 47
// taken as 0xFF. `image` must hold at least the header.
uint64_t ImageCrc64(std::span<const uint8_t> image);

// The text of `fwimage info`: every header field, and whether the stored CRC-64 matches the image.
std::string DescribeImage(std::span<const uint8_t> image, bool& crcMatches);

}  // namespace fwimage
