#include "updater/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "log/log.h"
#include "updater/boot_params.h"
#include "updater/firmware_header.h"
#include "updater/image_digest.h"
#include "updater/image_trust.h"
#include "util/byte_codec.h"
#include "util/crc32.h"
#include "util/crc64.h"

namespace updater {

namespace chunk {
ChunkHeader DecodeHeader(std::span<const uint8_t> message) {
  return ChunkHeader{
      .flags = util::ReadU8(message, 0),
      .blockIndex = util::ReadU32Le(message, 0) >> 8,
      .dataLength = util::ReadU32Le(message, 4),
  };
}
}  // namespace chunk

namespace {

using updater::FirmwareHeader;
// imageCrc64, sequence and the word after it are left out of the partition's CRC.
constexpr size_t kMaskedBegin = FirmwareHeader::kCrcBlankBegin;
constexpr size_t kMaskedEnd = FirmwareHeader::kCrcBlankEnd;

// The header at the start of a block read from a partition.
FirmwareHeader HeaderOf(const uint8_t* block) {
  return FirmwareHeader(std::span<const uint8_t, FirmwareHeader::kSize>(block, FirmwareHeader::kSize));
}

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Reads the first 64 KiB of the file at `path` into `out`; false when it cannot be opened or is shorter.
bool ReadFirstBlock(const char* path, uint8_t* out) {
  File f(fopen(path, "rb"));
  if (!f)
    return false;
  return fread(out, 1, Updater::kBlockSize, f.get()) == Updater::kBlockSize;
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
  while (done < Updater::kBlockSize) {
    const ssize_t n = write(fd, data + done, Updater::kBlockSize - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += static_cast<size_t>(n);
  }
  // The block is on the medium before the attempt counts: the partition itself is flushed (a machine-wide
  // sync sends a raw block device no cache flush, and waits for every other writer of the machine).
  const bool flushed = done == Updater::kBlockSize && fdatasync(fd) == 0;
  const bool closed = close(fd) == 0;
  return flushed && closed;
}

}  // namespace

Updater::Updater(const char* cmdlinePath, const ImageTrust* trust)
    : cmdlinePath_(cmdlinePath ? cmdlinePath : updater::kCmdlinePath), trust_(trust) {
  if (ReadParameter(fallbackKey_, fallbackPath_, sizeof fallbackPath_)) {
    LOG_I("Updater::Updater. Selected fallback: '%s'", fallbackPath_);
  } else {
    fallbackPath_[0] = '\0';
    LOG_E("Can't find burn partition in cmdline!");
  }
}

bool Updater::ReadParameter(const char* key, char* out, size_t capacity) const {
  return updater::ReadBootParameter(cmdlinePath_.c_str(), key, out, capacity);
}

bool Updater::reflashBlock64k(const uint8_t* data, uint32_t blockIndex) {
  if (strlen(fallbackPath_) < 3) {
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
  char headerPath[128];
  if (!ReadParameter(headerKey_, headerPath, sizeof headerPath)) {
    LOG_E("Can't find current header in cmdline!");
    return false;
  }
  auto block = std::make_unique<uint8_t[]>(kBlockSize);
  if (!ReadFirstBlock(headerPath, block.get()))
    return false;
  sequence = HeaderOf(block.get()).sequence();
  return true;
}

bool Updater::WriteSequence(uint32_t sequence) {
  // The boot loader prefers the image with the higher sequence: an image whose sequence could not be raised
  // is not a finished update, so each of these steps failing makes the finalisation fail.
  char fallback[128];
  if (!ReadParameter(fallbackKey_, fallback, sizeof fallback)) {
    LOG_E("Can't find burn partition in cmdline!");
    return false;
  }
  auto block = std::make_unique<uint8_t[]>(kBlockSize);
  if (!ReadFirstBlock(fallback, block.get()))
    return false;
  FirmwareHeader header = HeaderOf(block.get());
  header.setSequence(sequence);
  std::memcpy(block.get(), header.bytes().data(), FirmwareHeader::kSize);
  return reflashBlock64k(block.get(), 0);
}

bool Updater::finalizeUpdate() {
  uint32_t running = 0;
  return ReadRunningSequence(running) && WriteSequence(running + 1u);
}

bool Updater::WriteUpdateBlock(const uint8_t* data, uint32_t blockIndex) {
  if (blockIndex != 0)
    return reflashBlock64k(data, blockIndex);
  // Block 0 carries the running image's sequence, not the sender's, until the verified end raises it: a
  // partition written only in part, or not verified, is never preferred to the running image. Without a
  // readable running image it carries 0, and the update fails at its end.
  uint32_t running = 0;
  if (!ReadRunningSequence(running))
    running = 0;
  auto block = std::make_unique<uint8_t[]>(kBlockSize);
  std::memcpy(block.get(), data, kBlockSize);
  FirmwareHeader header = HeaderOf(block.get());
  header.setSequence(running);
  std::memcpy(block.get(), header.bytes().data(), FirmwareHeader::kSize);
  return reflashBlock64k(block.get(), 0);
}

Updater::Verdict Updater::VerifyImage() {
  if (strlen(fallbackPath_) < 3) {
    LOG_E("Updater::verifyPartition. Fallback partition not defined!");
    return Verdict::kBadCrc;
  }
  File f(fopen(fallbackPath_, "rb"));
  if (!f)
    return Verdict::kBadCrc;
  // The whole partition is read once, front to back: told so, the kernel reads ahead in a larger window
  // while the blocks already read are summed (advice only; its result does not matter). Asking for the whole
  // partition at once (WILLNEED) made a cold verification twice as slow: the advice submits every read
  // before it returns.
  (void)posix_fadvise(fileno(f.get()), 0, 0, POSIX_FADV_SEQUENTIAL);
  auto buffer = std::make_unique<uint8_t[]>(kBlockSize);
  const size_t first = fread(buffer.get(), 1, kBlockSize, f.get());
  if (first < readChunkSize_)
    return Verdict::kBadCrc;

  const FirmwareHeader header = HeaderOf(buffer.get());
  const uint64_t expected = header.imageCrc64();
  memset(buffer.get() + kMaskedBegin, 0xFF, kMaskedEnd - kMaskedBegin);

  // With image keys installed the same bytes feed the image digest: one read of the partition.
  std::optional<ImageDigest> digest;
  if (trust_ != nullptr && trust_->Installed())
    digest.emplace();
  uint64_t crc = util::Crc64Update(buffer.get(), first, 0);
  if (digest)
    digest->Update(buffer.get(), first);
  // The rest is read a whole buffer at a time: in 4096-byte reads the 3,600 system calls took about as long
  // as the reading itself, and this check ends every update.
  for (;;) {
    const size_t n = fread(buffer.get(), 1, kBlockSize, f.get());
    if (n == 0)
      break;
    crc = util::Crc64Update(buffer.get(), n, crc);
    if (digest)
      digest->Update(buffer.get(), n);
  }
  f.reset();
  if (util::Crc64Final(crc) != expected)
    return Verdict::kBadCrc;
  if (digest) {
    switch (trust_->Check(digest->Final(), digest->Trailer())) {
      case ImageTrust::Verdict::kAccepted:
        break;
      case ImageTrust::Verdict::kBadSignature:
        return Verdict::kBadSignature;
      case ImageTrust::Verdict::kBelowFloor:
        return Verdict::kNotAllowed;
    }
  }

  LOG_I("Update is ok!");
  // The running version is read from the same command line as the partitions (the process's own in service).
  LOG_I("Updater:current SW version: %s --> new SW version: %s",
        updater::CurrentSoftwareVersion(cmdlinePath_.c_str()), updater::SoftwareVersionText(header));
  return Verdict::kOk;
}

void Updater::FlashWorker(UpdateReporter& reporter, std::span<const uint8_t> message) {
  const chunk::ChunkHeader h = chunk::DecodeHeader(message);
  if (!WriteUpdateBlock(message.data() + chunk::kHeaderSize, h.blockIndex)) {
    reporter.ReportError(kReasonReflash);
    return;
  }
  if (!h.IsLast())
    return;
  // The sequence is raised only after the image has verified; the running one is read first, so that an
  // unreadable running image is still reported as a finalisation failure before any verification.
  uint32_t running = 0;
  if (!ReadRunningSequence(running)) {
    reporter.ReportError(kReasonFinalize);
    return;
  }
  switch (VerifyImage()) {
    case Verdict::kOk:
      break;
    case Verdict::kBadCrc:
      reporter.ReportError(kReasonBadCrc);
      return;
    case Verdict::kBadSignature:
      reporter.ReportError(kReasonBadSignature);
      return;
    case Verdict::kNotAllowed:
      reporter.ReportError(kReasonNotAllowed);
      return;
  }
  if (!WriteSequence(running + 1u)) {
    reporter.ReportError(kReasonFinalize);
    return;
  }
  reporter.ReportOutcome();
}

}  // namespace updater
