#include "updater/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "log/log.h"
#include "updater/image/boot_contract.h"
#include "updater/image/boot_params.h"
#include "updater/image/firmware_header.h"
#include "updater/image/image_check.h"
#include "updater/image/image_trust.h"

namespace updater {

namespace {

using image::FirmwareHeader;
using image::ImageError;
using image::kBlockSize;
using image::kPartitionSize;

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Reads the first 64 KiB of the file at `path` into `out`; false when it cannot be opened or is shorter.
bool ReadFirstBlock(const char* path, uint8_t* out) {
  File f(fopen(path, "rb"));
  if (!f)
    return false;
  return fread(out, 1, kBlockSize, f.get()) == kBlockSize;
}

// Gives the header at the start of `block` the sequence `sequence`.
void SetSequence(uint8_t* block, uint32_t sequence) {
  FirmwareHeader header(std::span<const uint8_t, FirmwareHeader::kSize>(block, FirmwareHeader::kSize));
  header.setSequence(sequence);
  std::memcpy(block, header.bytes().data(), FirmwareHeader::kSize);
}

// One attempt: open the existing partition for writing without truncating (a partition kept as a file keeps
// its other blocks), seek, write the whole block, flush it to the medium, close. A path that names no
// partition fails like any other open: it is never created.
bool WriteBlockOnce(const char* path, const uint8_t* data, uint64_t offset) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(-1)) {
    close(fd);
    return false;
  }
  size_t done = 0;
  while (done < kBlockSize) {
    const ssize_t n = write(fd, data + done, kBlockSize - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += static_cast<size_t>(n);
  }
  // The block is on the medium before the attempt counts: the partition itself is flushed (a machine-wide
  // sync sends a raw block device no cache flush, and waits for every other writer of the machine).
  const bool flushed = done == kBlockSize && fdatasync(fd) == 0;
  const bool closed = close(fd) == 0;
  return flushed && closed;
}

}  // namespace

Updater::Updater(const std::string& cmdlinePath, const image::ImageTrust& trust)
    : cmdlinePath_(cmdlinePath), trust_(trust) {
  // A path is usable only as a whole: one that does not fit is refused here, not cut or read again later.
  if (image::ReadBootParameter(cmdlinePath_.c_str(), image::kFallbackWord, fallbackPath_,
                               sizeof fallbackPath_) &&
      std::strlen(fallbackPath_) >= 3) {
    LOG_I("Updater::Updater. Selected fallback: '%s'", fallbackPath_);
  } else {
    fallbackPath_[0] = '\0';
    LOG_E("Can't find burn partition in cmdline!");
  }
  if (!image::ReadBootParameter(cmdlinePath_.c_str(), image::kHeaderWord, headerPath_, sizeof headerPath_)) {
    headerPath_[0] = '\0';
    LOG_E("Can't find current header in cmdline!");
  }
}

bool Updater::reflashBlock64k(const uint8_t* data, uint32_t blockIndex) {
  if (fallbackPath_[0] == '\0') {
    LOG_E("Updater::reflashBlock64k. Fallback partition not defined!");
    return false;
  }
  // 64-bit so that no block index can wrap the offset back into the partition.
  const uint64_t offset = static_cast<uint64_t>(blockIndex) * kBlockSize;
  if (offset + kBlockSize > kPartitionSize) {
    LOG_E("Out of range!!! partition size = %u, write offset = %llu", kPartitionSize,
          static_cast<unsigned long long>(offset));
    return false;
  }
  for (int attempt = 1; attempt <= burnAttempts_; ++attempt) {
    if (WriteBlockOnce(fallbackPath_, data, offset)) {
      LOG_I("Updater:burn offset:%d, size:%d", static_cast<int>(offset), static_cast<int>(kBlockSize));
      return true;
    }
    if (attempt < burnAttempts_)
      LOG_E("Error on burn, retry...");
  }
  LOG_E("Burn failed!!!");
  return false;
}

bool Updater::ReadRunningSequence(uint32_t& sequence) const {
  FirmwareHeader running;
  if (headerPath_[0] == '\0' || !image::ReadHeaderOf(headerPath_, running))
    return false;
  sequence = running.sequence();
  return true;
}

bool Updater::WriteSequence(uint32_t sequence) {
  // The boot loader prefers the image with the higher sequence: an image whose sequence could not be raised
  // is not a finished update, so each of these steps failing makes the finalisation fail.
  if (fallbackPath_[0] == '\0')
    return false;
  auto block = std::make_unique<uint8_t[]>(kBlockSize);
  if (!ReadFirstBlock(fallbackPath_, block.get()))
    return false;
  SetSequence(block.get(), sequence);
  return reflashBlock64k(block.get(), 0);
}

bool Updater::finalizeUpdate() {
  uint32_t running = 0;
  return ReadRunningSequence(running) && WriteSequence(running + 1u);
}

bool Updater::WriteUpdateBlock(const uint8_t* data, uint32_t blockIndex) {
  if (blockIndex != 0)
    return reflashBlock64k(data, blockIndex);
  // Block 0 carries a sequence one below the running image's, not the sender's, until the verified end
  // raises it: a partition written only in part, not verified or refused loses to the running image
  // under any boot loader's tie rule. Without a readable running image it carries 0, and the update fails
  // at its end.
  uint32_t running = 0;
  const uint32_t staged = ReadRunningSequence(running) ? image::WithdrawnSequence(running) : 0u;
  auto block = std::make_unique<uint8_t[]>(kBlockSize);
  std::memcpy(block.get(), data, kBlockSize);
  SetSequence(block.get(), staged);
  return reflashBlock64k(block.get(), 0);
}

ImageError Updater::VerifyImage() {
  if (fallbackPath_[0] == '\0') {
    LOG_E("Updater::verifyPartition. Fallback partition not defined!");
    return ImageError::kBadCrc;
  }
  File f(fopen(fallbackPath_, "rb"));
  if (!f)
    return ImageError::kBadCrc;
  // The whole partition is read once, front to back: told so, the kernel reads ahead in a larger window
  // while the blocks already read are summed (advice only; its result does not matter). Asking for the whole
  // partition at once (WILLNEED) made a cold verification twice as slow: the advice submits every read
  // before it returns. A whole buffer at a time: in 4096-byte reads the 3,600 system calls took about as
  // long as the reading itself, and this check ends every update.
  (void)posix_fadvise(fileno(f.get()), 0, 0, POSIX_FADV_SEQUENTIAL);
  auto buffer = std::make_unique<uint8_t[]>(kBlockSize);
  image::ImageCheck check(trust_);
  for (size_t n; (n = fread(buffer.get(), 1, kBlockSize, f.get())) > 0;)
    check.Update(buffer.get(), n);
  f.reset();
  const ImageError verdict = check.Finish();
  if (verdict != ImageError::kNone)
    return verdict;
  LOG_I("Update is ok!");
  // The running version is read from the same command line as the partitions (the process's own in service).
  LOG_I("Updater:current SW version: %s --> new SW version: %s",
        image::CurrentSoftwareVersion(cmdlinePath_.c_str()), image::SoftwareVersionText(check.Header()));
  return ImageError::kNone;
}

ImageError Updater::WriteChunk(const chunk::ChunkHeader& header, const uint8_t* data) {
  if (!WriteUpdateBlock(data, header.blockIndex))
    return ImageError::kReflash;
  if (!header.IsLast())
    return ImageError::kNone;
  // The sequence is raised only after the image has verified; the running one is read first, so that an
  // unreadable running image is still reported as a finalisation failure before any verification.
  uint32_t running = 0;
  if (!ReadRunningSequence(running))
    return ImageError::kFinalize;
  if (const ImageError verdict = VerifyImage(); verdict != ImageError::kNone)
    return verdict;
  return WriteSequence(running + 1u) ? ImageError::kNone : ImageError::kFinalize;
}

}  // namespace updater
