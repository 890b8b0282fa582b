#include "tools/fwimage/fw_image.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "updater/image/image_check.h"
#include "updater/image/image_trust.h"
#include "util/byte_codec.h"

namespace fwimage {

namespace {

using image::FirmwareHeader;
// The words the device does not read: left 0.
constexpr size_t kOffWord0 = 0, kOffWord8 = 8, kOffWord44 = FirmwareHeader::kWord44Offset;

// Deterministic filler: xorshift64* (never zero-seeded, so every seed gives busy, asymmetric bytes).
uint64_t NextRandom(uint64_t& state) {
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return state * 0x2545F4914F6CDD1DULL;
}

}  // namespace

std::optional<size_t> DataVersionIndex(std::string_view name) {
  for (size_t i = 0; i < kDataVersionCount; ++i) {
    if (name == kDataVersionNames[i])
      return i;
  }
  return std::nullopt;
}

uint64_t ImageCrc64(std::span<const uint8_t> bytes) {
  static const image::ImageTrust kNoKeys;
  image::ImageCheck check(kNoKeys);
  check.Update(bytes.data(), bytes.size());
  return check.Crc64();
}

bool MakeImage(const ImageSpec& request, std::vector<uint8_t>& image, std::string& error) {
  size_t contentEnd = kGeneratedEnd;
  if (request.payload) {
    if (request.payload->size() > kMaxPayload) {
      error = "payload of " + std::to_string(request.payload->size()) +
              " bytes does not fit the partition (at most " + std::to_string(kMaxPayload) +
              " bytes after the " + std::to_string(kHeaderSize) + "-byte header)";
      return false;
    }
    contentEnd = kPayloadOffset + request.payload->size();
  }
  image.assign(kPartitionSize, 0xFF);
  if (request.payload) {
    std::copy(request.payload->begin(), request.payload->end(), image.begin() + kPayloadOffset);
  } else {
    uint64_t state = request.seed * 0x9E3779B97F4A7C15ULL + 0x1234567;
    if (state == 0)
      state = 1;
    for (size_t i = kPayloadOffset; i < contentEnd; i += 8) {
      uint64_t r = NextRandom(state);
      for (size_t k = 0; k < 8 && i + k < contentEnd; ++k)
        image[i + k] = static_cast<uint8_t>(r >> (8 * k));
    }
  }
  util::MutableBytes h(image.data(), kHeaderSize);
  util::WriteU32Le(h, kOffWord0, 0);
  util::WriteU32Le(h, FirmwareHeader::kMagicOffset, kMagic);
  util::WriteU32Le(h, kOffWord8, 0);
  util::WriteU32Le(h, FirmwareHeader::kVersionMajorOffset, request.versionMajor);
  util::WriteU32Le(h, FirmwareHeader::kVersionMinorOffset, request.versionMinor);
  util::WriteU32Le(h, FirmwareHeader::kVersionPatchOffset, request.versionPatch);
  // The content's size (at least one block) and the partition's, both inside the range the device accepts.
  util::WriteU32Le(h, FirmwareHeader::kSizeField1Offset,
                   static_cast<uint32_t>(std::max(contentEnd, kBlockSize)));
  util::WriteU32Le(h, FirmwareHeader::kSizeField2Offset, static_cast<uint32_t>(kPartitionSize));
  util::WriteU32Le(h, FirmwareHeader::kSequenceOffset, request.sequence);
  util::WriteU32Le(h, kOffWord44, 0);
  for (size_t i = 0; i < kDataVersionCount; ++i)
    util::WriteU32Le(h, FirmwareHeader::kDataVersionsOffset + 4 * i, request.dataVersions[i]);
  util::WriteU64Le(h, FirmwareHeader::kImageCrc64Offset, ImageCrc64(image));
  return true;
}

std::string DescribeImage(std::span<const uint8_t> image, bool& crcMatches) {
  const FirmwareHeader f(image.first<FirmwareHeader::kSize>());
  util::Bytes raw = image.first(kHeaderSize);
  uint64_t computed = ImageCrc64(image);
  crcMatches = computed == f.imageCrc64();
  auto inRange = FirmwareHeader::SizeInRange;
  std::string out;
  char line[160];
  auto add = [&](const char* fmt, auto... args) {
    std::snprintf(line, sizeof line, fmt, args...);
    out += line;
  };
  add("file size:      %zu bytes (%zu blocks of 64 KiB)%s\n", image.size(), image.size() / kBlockSize,
      image.size() == kPartitionSize ? "" : ", not a whole partition");
  add("word 0:         0x%08" PRIx32 "\n", util::ReadU32Le(raw, kOffWord0));
  add("magic:          0x%08" PRIX32 " (%s)\n", f.magic(), f.magic() == kMagic ? "valid" : "INVALID");
  add("word 8:         0x%08" PRIx32 "\n", util::ReadU32Le(raw, kOffWord8));
  add("version:        %" PRIu32 ".%02" PRIu32 ".%" PRIu32 " (major %" PRIu32 ", minor %" PRIu32
      ", patch %" PRIu32 ")\n",
      f.versionMajor(), f.versionMinor(), f.versionPatch(), f.versionMajor(), f.versionMinor(),
      f.versionPatch());
  add("sizeField1:     0x%08" PRIX32 " (%" PRIu32 ", %s)\n", f.sizeField1(), f.sizeField1(),
      inRange(f.sizeField1()) ? "valid" : "OUT OF RANGE");
  add("sizeField2:     0x%08" PRIX32 " (%" PRIu32 ", %s)\n", f.sizeField2(), f.sizeField2(),
      inRange(f.sizeField2()) ? "valid" : "OUT OF RANGE");
  add("imageCrc64:     0x%016" PRIX64 "\n", f.imageCrc64());
  add("sequence:       %" PRIu32 "\n", f.sequence());
  add("word 44:        0x%08" PRIx32 "\n", util::ReadU32Le(raw, kOffWord44));
  out += "dataVersions:\n";
  for (size_t i = 0; i < kDataVersionCount; ++i) {
    add("  %-20s 0x%08" PRIX32 " (%" PRIu32 ")\n", kDataVersionNames[i], f.dataVersion(i), f.dataVersion(i));
  }
  if (crcMatches) {
    add("CRC-64:         matches (0x%016" PRIX64 ")\n", computed);
  } else {
    add("CRC-64:         DOES NOT MATCH: computed 0x%016" PRIX64 ", stored 0x%016" PRIX64 "\n", computed,
        f.imageCrc64());
  }
  return out;
}

}  // namespace fwimage
