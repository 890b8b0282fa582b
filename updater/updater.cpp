#include "updater/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "log/log.h"
#include "platform/partition_node.h"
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

// Closes a descriptor at the end of its scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(fd_); }

 private:
  int fd_;
};

using Call = Updater::PartitionCall;

// Reads the first 64 KiB of the file at `path` into `out`: kNone, or the call that failed.
Updater::PartitionFailure ReadFirstBlock(const char* path, uint8_t* out) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return {Call::kOpen, errno};
  const Fd partition(fd);
  size_t done = 0;
  while (done < kBlockSize) {
    const ssize_t n = read(fd, out + done, kBlockSize - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return {Call::kRead, errno, done};
    if (n == 0)
      return {Call::kRead, 0, done};
    done += static_cast<size_t>(n);
  }
  return {};
}

// Reads the partition at `fd` from its current offset to its end into `check`, a block at a time (in
// 4096-byte reads the 3,600 system calls took about as long as the reading itself, and this check ends every
// update): kNone, or the call that failed.
Updater::PartitionFailure ReadPartition(int fd, uint8_t* buffer, image::ImageCheck& check) {
  for (;;) {
    const ssize_t n = read(fd, buffer, kBlockSize);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return {Call::kRead, errno};
    if (n == 0)
      return {};
    check.Update(buffer, static_cast<size_t>(n));
  }
}

// Gives the header at the start of `block` the sequence `sequence`.
void SetSequence(uint8_t* block, uint32_t sequence) {
  FirmwareHeader header(std::span<const uint8_t, FirmwareHeader::kSize>(block, FirmwareHeader::kSize));
  header.setSequence(sequence);
  std::memcpy(block, header.bytes().data(), FirmwareHeader::kSize);
}

// One attempt: open the existing partition for writing without truncating (a partition kept as a file keeps
// its other blocks), seek, write the whole block, flush it to the medium, close. A path that names no
// partition fails like any other open: it is never created. kNone, or the call that failed.
//
// With `digest`, the block is handed to it once written, while the device writes it: the write-back is
// started first (sync_file_range), so the hashing overlaps the transfer to the medium that the flush then
// waits for. `digest` is cleared once fed, so that a second attempt does not feed the block again.
Updater::PartitionFailure WriteBlockOnce(const char* path, const uint8_t* data, uint64_t offset,
                                         BlockHasher*& digest) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    return {Call::kOpen, errno};
  Updater::PartitionFailure failure;
  size_t done = 0;
  if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(-1))
    failure = {Call::kSeek, errno};
  while (failure.call == Call::kNone && done < kBlockSize) {
    const ssize_t n = write(fd, data + done, kBlockSize - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      failure = {Call::kWrite, n < 0 ? errno : 0, done};
    else
      done += static_cast<size_t>(n);
  }
  if (failure.call == Call::kNone && digest != nullptr) {
    // Advice only: where write-back cannot be started this way the flush below does it all.
    (void)sync_file_range(fd, static_cast<off_t>(offset), kBlockSize, SYNC_FILE_RANGE_WRITE);
    digest->Add(data);
    digest = nullptr;
  }
  // The block is on the medium before the attempt counts: the partition itself is flushed (a machine-wide
  // sync sends a raw block device no cache flush, and waits for every other writer of the machine).
  if (failure.call == Call::kNone && fdatasync(fd) != 0)
    failure = {Call::kFlush, errno};
  if (close(fd) != 0 && failure.call == Call::kNone)
    failure = {Call::kClose, errno};
  return failure;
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

void Updater::ReportFailure(const PartitionFailure& failure) {
  const auto call = static_cast<size_t>(failure.call);
  if (failure.call == PartitionCall::kNone || reported_[call])
    return;
  reported_[call] = true;
  static constexpr const char* kCallNames[] = {"", "open", "seek", "write", "fdatasync", "close", "read"};
  static_assert(std::size(kCallNames) == static_cast<size_t>(PartitionCall::kCount));
  if (failure.error != 0)
    LOG_E("Updater: partition '%s': %s failed: %s", fallbackPath_, kCallNames[call],
          std::strerror(failure.error));
  else
    LOG_E("Updater: partition '%s': %s failed: %zu of %u bytes", fallbackPath_, kCallNames[call],
          failure.done, kBlockSize);
}

bool Updater::reflashBlock64k(const uint8_t* data, uint32_t blockIndex) {
  return WriteBlock(data, blockIndex, nullptr);
}

bool Updater::WriteBlock(const uint8_t* data, uint32_t blockIndex, BlockHasher* digest) {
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
    const PartitionFailure failure = WriteBlockOnce(fallbackPath_, data, offset, digest);
    if (failure.call == PartitionCall::kNone) {
      LOG_I("Updater:burn offset:%d, size:%d", static_cast<int>(offset), static_cast<int>(kBlockSize));
      return true;
    }
    ReportFailure(failure);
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
  if (const PartitionFailure failure = ReadFirstBlock(fallbackPath_, block.get());
      failure.call != PartitionCall::kNone) {
    ReportFailure(failure);
    return false;
  }
  SetSequence(block.get(), sequence);
  return reflashBlock64k(block.get(), 0);
}

bool Updater::finalizeUpdate() {
  uint32_t running = 0;
  return ReadRunningSequence(running) && WriteSequence(running + 1u);
}

bool Updater::FallbackIsSafe() const {
  using platform::NodeKind;
  platform::PartitionNode fallback;
  // A path that cannot be looked at fails at its open, which says why.
  if (platform::StatPartition(fallbackPath_, fallback) != 0)
    return true;
  // Refused before any open: opening a FIFO for writing would hold the flash worker (and its stop) until
  // some process reads it.
  if (fallback.kind == NodeKind::kFifo || fallback.kind == NodeKind::kSocket) {
    LOG_E("Updater: fallback partition '%s' refused: not a partition (a %s)", fallbackPath_,
          fallback.kind == NodeKind::kFifo ? "FIFO" : "socket");
    return false;
  }
  // The running partition, by device number or inode, so that another name for it (a link, a second node)
  // is found too.
  platform::PartitionNode running;
  if (platform::StatPartition(headerPath_, running) == 0 && running.kind == fallback.kind &&
      fallback.kind != NodeKind::kOther && running.device == fallback.device &&
      running.inode == fallback.inode) {
    LOG_E("Updater: fallback partition '%s' refused: it is the running partition ('%s')", fallbackPath_,
          headerPath_);
    return false;
  }
  uint64_t size = fallback.size;
  if (fallback.kind == NodeKind::kBlockDevice) {
    if (const int error = platform::ProbeBlockDevice(fallbackPath_, size); error != 0) {
      if (error == EBUSY)
        LOG_E("Updater: fallback partition '%s' refused: mounted or held by another (%s)", fallbackPath_,
              std::strerror(error));
      else
        LOG_E("Updater: fallback partition '%s' refused: cannot be checked: %s", fallbackPath_,
              std::strerror(error));
      return false;
    }
  } else if (fallback.kind != NodeKind::kRegularFile) {
    return true;  // a directory or another node fails at its open, which says why
  }
  // A device of another size is not a firmware partition (a whole disk, another partition), nor is a larger
  // file. A shorter file is a partition kept as a file that the update fills: the writes end at the
  // partition's end, so nothing beyond a partition is ever written, and a block missing fails the check.
  if (fallback.kind == NodeKind::kBlockDevice ? size != kPartitionSize : size > kPartitionSize) {
    LOG_E("Updater: fallback partition '%s' refused: %llu bytes, a firmware partition has %u", fallbackPath_,
          static_cast<unsigned long long>(size), kPartitionSize);
    return false;
  }
  return true;
}

bool Updater::WriteUpdateBlock(const uint8_t* data, uint32_t blockIndex) {
  if (blockIndex == 0) {
    reported_ = {};  // a new update: its failures are told again
    // Digested as written from here, with keys installed, for as long as the blocks come in order, each
    // once: a block resent, skipped or out of order leaves the digests to the read-back.
    if (trust_.Installed())
      received_.Restart(trust_);
    else if (receiving_)
      received_.Drop();
    receiving_ = trust_.Installed();
    receivedBlocks_ = 0;
  }
  BlockHasher* const digest = receiving_ && blockIndex == receivedBlocks_ ? &received_ : nullptr;
  const bool written = WriteUpdateBlockAs(data, blockIndex, digest);
  if (written && digest != nullptr) {
    ++receivedBlocks_;
  } else if (receiving_) {
    received_.Drop();
    receiving_ = false;
  }
  return written;
}

bool Updater::WriteUpdateBlockAs(const uint8_t* data, uint32_t blockIndex, BlockHasher* digest) {
  // Before anything of an update is written: never into a mounted or held device, the running partition, or
  // something that is not a firmware partition. Each block 0 looks again; the blocks after a refused one
  // (the sender has their replies before the write) are refused with it, and a block that comes without a
  // block 0 before it is looked at once.
  if (blockIndex == 0 || fallbackCheck_ == FallbackCheck::kNotYet)
    fallbackCheck_ = FallbackIsSafe() ? FallbackCheck::kSafe : FallbackCheck::kRefused;
  if (fallbackCheck_ == FallbackCheck::kRefused)
    return false;
  if (blockIndex != 0)
    return WriteBlock(data, blockIndex, digest);
  // Block 0 carries a sequence one below the running image's, not the sender's, until the verified end
  // raises it: a partition written only in part, not verified or refused loses to the running image
  // under any boot loader's tie rule. Without a readable running image it carries 0, and the update fails
  // at its end.
  uint32_t running = 0;
  const uint32_t staged = ReadRunningSequence(running) ? image::WithdrawnSequence(running) : 0u;
  auto block = std::make_unique<uint8_t[]>(kBlockSize);
  std::memcpy(block.get(), data, kBlockSize);
  SetSequence(block.get(), staged);
  return WriteBlock(block.get(), 0, digest);
}

ImageError Updater::VerifyImage() {
  return Verify(nullptr);
}

ImageError Updater::Verify(image::ImageCheck* received) {
  lastDigested_ = Digested::kNot;
  if (fallbackPath_[0] == '\0') {
    LOG_E("Updater::verifyPartition. Fallback partition not defined!");
    return ImageError::kBadCrc;
  }
  const int fd = open(fallbackPath_, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ReportFailure({PartitionCall::kOpen, errno});
    return ImageError::kBadCrc;
  }
  const Fd partition(fd);
  // "Success" must mean that the medium holds the image, not that this process wrote it: what was written is
  // flushed (each block already was), then the partition's cached pages are dropped, so every read below
  // comes from the device. The pages of a partition kept as a file on a memory file system are its medium
  // and stay. A flush the partition does not support (EINVAL) leaves nothing unwritten behind this process.
  if (fdatasync(fd) != 0 && errno != EINVAL) {
    ReportFailure({PartitionCall::kFlush, errno});
    return ImageError::kBadCrc;
  }
  (void)posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  // The whole partition is read once, front to back: told so, the kernel reads ahead in a larger window
  // while the blocks already read are summed (advice only; its result does not matter). Asking for the whole
  // partition at once (WILLNEED) made a cold verification twice as slow: the advice submits every read
  // before it returns.
  (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  auto buffer = std::make_unique<uint8_t[]>(kBlockSize);
  const auto concluded = [this](ImageError verdict, const image::FirmwareHeader& header) {
    if (verdict != ImageError::kNone)
      return verdict;
    LOG_I("Update is ok!");
    // The running version is read from the same command line as the partitions (the process's own in
    // service).
    LOG_I("Updater:current SW version: %s --> new SW version: %s",
          image::CurrentSoftwareVersion(cmdlinePath_.c_str()), image::SoftwareVersionText(header));
    return ImageError::kNone;
  };
  if (received != nullptr) {
    // The digests were taken as the blocks were written: this pass sums the CRC-64 alone, and the received
    // digests decide once the partition is found to hold the bytes they were taken of.
    image::ImageCheck flash = image::ImageCheck::CrcOnly(trust_);
    if (const PartitionFailure failure = ReadPartition(fd, buffer.get(), flash);
        failure.call != PartitionCall::kNone) {
      ReportFailure(failure);
      return ImageError::kBadCrc;
    }
    if (const std::optional<ImageError> verdict = flash.FinishWith(*received)) {
      lastDigested_ = Digested::kAsWritten;
      return concluded(*verdict, flash.Header());
    }
    LOG_W("Updater: partition '%s' does not hold the bytes written: digesting it as read", fallbackPath_);
    if (lseek(fd, 0, SEEK_SET) != 0) {
      ReportFailure({PartitionCall::kSeek, errno});
      return ImageError::kBadCrc;
    }
  }
  image::ImageCheck check(trust_);
  if (const PartitionFailure failure = ReadPartition(fd, buffer.get(), check);
      failure.call != PartitionCall::kNone) {
    ReportFailure(failure);
    return ImageError::kBadCrc;
  }
  if (trust_.Installed())
    lastDigested_ = Digested::kAsRead;
  return concluded(check.Finish(), check.Header());
}

ImageError Updater::WriteChunk(const chunk::ChunkHeader& header, const uint8_t* data) {
  if (!WriteUpdateBlock(data, header.blockIndex))
    return ImageError::kReflash;
  if (!header.IsLast())
    return ImageError::kNone;
  // The sequence is raised only after the image has verified; the running one is read first, so that an
  // unreadable running image is still reported as a finalisation failure before any verification.
  // The update ends with this chunk: what was received is not carried into the next one.
  uint32_t running = 0;
  const bool runningRead = ReadRunningSequence(running);
  image::ImageCheck* const received =
      receiving_ && receivedBlocks_ == image::kBlockCount ? received_.Finished() : nullptr;
  const ImageError verdict = runningRead ? Verify(received) : ImageError::kFinalize;
  if (receiving_) {
    received_.Drop();
    receiving_ = false;
  }
  if (verdict != ImageError::kNone)
    return verdict;
  return WriteSequence(running + 1u) ? ImageError::kNone : ImageError::kFinalize;
}

}  // namespace updater
