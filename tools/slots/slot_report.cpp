/*
 * Reads a partition once from front to back and turns what it finds into a report, then puts that
 * report into words. Examine feeds every chunk to one ImageCheck and takes header, checksum,
 * trailer and verdict from it, so no second pass is needed. Problem only interprets the stored
 * fields and reads nothing, so its answer reflects the moment of Examine and any change the caller
 * made to sameAsRunning since.
 */
#include "tools/slots/slot_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "updater/image/geometry.h"
#include "updater/image/image_check.h"

namespace slots {

SlotReport SlotReport::Examine(const std::string& path, const image::ImageTrust& trust,
                               const std::string& floorPath) {
  SlotReport r;
  r.path = path;
  // Digests only where keys are installed (the signer is asked for only then), as the updater reads.
  image::ImageCheck check(trust);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    r.readError = errno;
    return r;
  }
  (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  auto buffer = std::make_unique<uint8_t[]>(image::kBlockSize);
  for (;;) {
    const ssize_t n = read(fd, buffer.get(), image::kBlockSize);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      r.readError = errno;
      break;
    }
    if (n == 0)
      break;
    // A read may return less than a block; the check takes chunks of any length.
    check.Update(buffer.get(), static_cast<size_t>(n));
    r.bytesRead += static_cast<uint64_t>(n);
  }
  close(fd);
  // After a failed read the header and verdict keep their defaults, so half a partition is never
  // judged as an image.
  if (r.readError != 0)
    return r;
  r.header = check.Header();
  // The size is tested first: a shorter file cannot hold a complete header, whatever its first
  // bytes are.
  r.hasImage =
      r.bytesRead >= image::FirmwareHeader::kSize && r.header.magic() == image::FirmwareHeader::kMagic;
  r.crc64Valid = r.bytesRead >= image::ImageCheck::kMinSize && check.Crc64() == r.header.imageCrc64();
  r.trailer = check.Trailer();
  r.verdict = check.Finish();
  r.candidate = image::CandidateOf(check, r.verdict);
  // A damaged image gets no signer, and floorUsable then stays true because the floor was not
  // consulted.
  if (trust.Installed() && r.crc64Valid) {
    r.vouching = trust.Vouch({r.header.imageCrc64(), check.Digests(), r.trailer});
    uint32_t floor = 0;
    r.floorUsable = floorPath.empty() || image::ImageTrust::ReadFloor(floorPath.c_str(), floor);
  }
  return r;
}

// The first match wins, so order matters. sameAsRunning precedes bootable because a valid image
// may sit on that partition, and the length precedes the magic so that a 10-byte file is called
// short, not "bad magic".
std::optional<std::string> SlotReport::Problem() const {
  if (readError != 0)
    return std::string("unreadable: ") + std::strerror(readError);
  if (sameAsRunning)
    return std::string("the running partition");
  if (candidate.bootable)
    return std::nullopt;
  if (bytesRead < image::kPartitionSize)
    return "short partition (" + std::to_string(bytesRead) + " of " + std::to_string(image::kPartitionSize) +
           " bytes)";
  // Erased flash reads as all ones, so that magic means an empty partition; zeros are "bad magic".
  if (!hasImage)
    return std::string(header.magic() == 0xFFFFFFFFu ? "no image" : "bad magic");
  switch (verdict) {
    case image::ImageError::kBadSignature:
      return std::string(trailer ? "bad signature" : "not signed");
    case image::ImageError::kNotAllowed:
      return std::string(floorUsable ? "below the rollback floor" : "rollback floor refused");
    default:
      return std::string("bad CRC-64");
  }
}

std::string SlotReport::Version() const {
  // Three numbers of at most 10 digits, two dots and the terminator need 33 bytes.
  char text[40];
  std::snprintf(text, sizeof text, "%u.%u.%u", header.versionMajor(), header.versionMinor(),
                header.versionPatch());
  return text;
}

std::string SlotReport::VersionText() const {
  return image::SoftwareVersionText(header);
}

}  // namespace slots
