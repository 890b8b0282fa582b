#pragma once
// SlotReport: what one firmware partition holds, as the boot contract (image/boot_contract.h) judges it: its
// header (version, data versions, sequence), whether its CRC-64 matches, and, with image keys installed,
// which key signed it (or whether it is the pin of its release) and its security version. The partition is
// read once, front to back, through the one image check (image::ImageCheck), so the verdict here is the
// updater's and the boot loader's. A value type; Examine is reentrant.

#include <cstdint>
#include <optional>
#include <string>

#include "updater/image/boot_contract.h"
#include "updater/image/firmware_header.h"
#include "updater/image/image_error.h"
#include "updater/image/image_trust.h"
#include "updater/image/signature_trailer.h"

namespace slots {

struct SlotReport {
  std::string path;
  int readError = 0;       // errno when the partition could not be opened or read to its end (0: read)
  uint64_t bytesRead = 0;  // the partition's size as read
  bool hasImage = false;   // a firmware header (its magic) at the start
  image::FirmwareHeader header;
  bool crc64Valid = false;  // the header's imageCrc64 matches the partition
  image::ImageError verdict = image::ImageError::kBadCrc;
  image::BootCandidate candidate;  // step 1 of the boot contract: bootable or not
  std::optional<image::SignatureTrailer>
      trailer;  // a signature trailer at the end (whether it verifies or not)
  // With image keys installed and a matching CRC-64: what vouches for the image.
  std::optional<image::ImageTrust::Vouching> vouching;
  bool floorUsable = true;     // the rollback floor file could be read (false: every signed image is refused)
  bool sameAsRunning = false;  // the fallback's path names the running partition: never bootable as such

  // Reads the partition at `path` and judges it with `trust`, whose floor file is `floorPath` (empty:
  // none).
  static SlotReport Examine(const std::string& path, const image::ImageTrust& trust,
                            const std::string& floorPath);

  // Why the partition is not bootable, in a few stable words ("no image": erased, "bad magic", "short
  // partition (N of SIZE bytes)", "bad CRC-64", "bad signature", "not signed": no signature trailer,
  // "below the rollback floor", "rollback floor refused", "unreadable: " + the system's text, "the running
  // partition": the fallback named as the running one); null when it is bootable.
  std::optional<std::string> Problem() const;

  // The image's version as MAJOR.MINOR.PATCH (fwimage's --release-version), and as the device writes it
  // in its log ("%u.%02u.%u").
  std::string Version() const;
  std::string VersionText() const;
};

}  // namespace slots
