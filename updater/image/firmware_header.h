#pragma once
// FirmwareHeader: the first 116 bytes of every firmware image (and so of block 0 of every update), and the
// running firmware's header and version text.
//
// All fields are little-endian and decoded at named offsets; the header is kept as its bytes, so it can be
// compared, hashed or written back unchanged. A value type; reentrant.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "updater/image/geometry.h"

namespace image {

class FirmwareHeader {
 public:
  static constexpr size_t kSize = 116;

  // Field offsets; bytes 0..3, 8..11 and 44..47 are not read by this process.
  static constexpr size_t kMagicOffset = 4;
  static constexpr size_t kVersionMajorOffset = 12;
  static constexpr size_t kVersionMinorOffset = 16;
  static constexpr size_t kVersionPatchOffset = 20;
  static constexpr size_t kSizeField1Offset = 24;
  static constexpr size_t kSizeField2Offset = 28;
  static constexpr size_t kImageCrc64Offset = 32;
  static constexpr size_t kSequenceOffset = 40;
  static constexpr size_t kDataVersionsOffset = 48;
  static constexpr size_t kDataVersionCount = 17;

  // Bytes 44..47: a word the device does not read, covered by the image digest (not by the CRC-64).
  static constexpr size_t kWord44Offset = 44;

  static constexpr uint32_t kMagic = 0xA694F08Eu;
  // Valid range of sizeField1 and sizeField2, both ends included.
  static constexpr uint32_t kMinSize = 0x10000u;
  static constexpr uint32_t kMaxSize = 0x8000000u;

  // Indexes into the data versions, in header order; 14..16 are three further version words.
  enum DataVersion : size_t {
    kSettings = 0,
    kNetworkSettings,
    kTimeSettings,
    kCallerAlias,
    kApartmentRange,
    kRoute,
    kVLan,
    kPeriphBoardSettings,
    kNfcSettings,
    kDigitalStates,
    kKeypadSettings,
    kUkdSettings,
    kGeneralStates,
    kCallerAliasSettings,
  };

  // A header of zero bytes.
  FirmwareHeader() = default;
  // The first kSize bytes of an image.
  explicit FirmwareHeader(std::span<const uint8_t, kSize> bytes);

  uint32_t magic() const { return U32(kMagicOffset); }
  uint32_t versionMajor() const { return U32(kVersionMajorOffset); }
  uint32_t versionMinor() const { return U32(kVersionMinorOffset); }
  uint32_t versionPatch() const { return U32(kVersionPatchOffset); }
  uint32_t sizeField1() const { return U32(kSizeField1Offset); }
  uint32_t sizeField2() const { return U32(kSizeField2Offset); }
  uint64_t imageCrc64() const;
  uint32_t sequence() const { return U32(kSequenceOffset); }
  // Data version `index` (0..16); 0 means none given.
  uint32_t dataVersion(size_t index) const;

  void setSequence(uint32_t sequence);

  static constexpr bool SizeInRange(uint32_t size) { return size >= kMinSize && size <= kMaxSize; }

  std::span<const uint8_t, kSize> bytes() const { return bytes_; }

 private:
  uint32_t U32(size_t offset) const;

  std::array<uint8_t, kSize> bytes_{};
};

// The name of each data version, in header order: the first kPublishedDataVersionCount are the members of the
// downgrade versions published on the bus (in this order), the three further words are named for the image
// tools only.
inline constexpr size_t kPublishedDataVersionCount = 14;
inline constexpr const char* kDataVersionNames[FirmwareHeader::kDataVersionCount] = {
    "settings",      "networkSettings",     "timeSettings", "callerAlias",   "apartmentRange", "route",
    "vLan",          "periphBoardSettings", "nfcSettings",  "digitalStates", "keypadSettings", "ukdSettings",
    "generalStates", "callerAliasSettings", "extra1",       "extra2",        "extra3"};
static_assert(FirmwareHeader::kCallerAliasSettings + 1 == kPublishedDataVersionCount);

static_assert(FirmwareHeader::kDataVersionsOffset + 4 * FirmwareHeader::kDataVersionCount ==
              FirmwareHeader::kSize);
static_assert(FirmwareHeader::kImageCrc64Offset == kCrcMasked.begin);
static_assert(FirmwareHeader::kSequenceOffset + 4 == kDigestMasked.end);
static_assert(sizeof(FirmwareHeader) == FirmwareHeader::kSize);

// The one reader of the running firmware's header: the value of "header=" on the kernel command line at
// `cmdlinePath` (the process: kCmdlinePath; at most 127 characters) names a partition whose first 65536 bytes
// are read. False when the command line lacks the word (logged: "[E] FirmwareHeader. Can't find current
// header in cmdline!") or the partition cannot be opened or is shorter than 64 KiB (not logged); `out` is
// changed only on success.
[[nodiscard]] bool ReadRunningHeader(const char* cmdlinePath, FirmwareHeader& out);
// The header of the partition at `partitionPath` (its first 64 KiB must be readable), as above.
[[nodiscard]] bool ReadHeaderOf(const char* partitionPath, FirmwareHeader& out);

// The running firmware's version text ("%u.%02u.%u", e.g. 2.05.17), read through `cmdlinePath` on first use
// and kept for the life of the process; "0.00.0" for good when the running header cannot be read. Not
// thread-safe: the process calls it from the one flash worker only.
const char* CurrentSoftwareVersion(const char* cmdlinePath);
// Forgets the kept running version text, so the next call reads it again.
void ForgetCurrentSoftwareVersionForTesting();

// The version text of `header` in a process-wide buffer that the next call overwrites. Not thread-safe (as
// above).
const char* SoftwareVersionText(const FirmwareHeader& header);

}  // namespace image
