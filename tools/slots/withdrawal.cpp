#include "tools/slots/withdrawal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/partition_lock.h"
#include "updater/image/boot_contract.h"
#include "updater/image/firmware_header.h"
#include "updater/image/geometry.h"
#include "util/byte_codec.h"

namespace slots {

namespace {

using Result = Withdrawal::Result;
using image::FirmwareHeader;

std::string SystemError(const char* what, const std::string& path, int error) {
  return std::string(what) + " " + path + ": " + std::strerror(error);
}

// Reads `size` bytes at offset 0 of `fd`; false with errno set (EIO for a short read).
bool ReadFront(int fd, uint8_t* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, out + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The same partition: one inode, or one block device under two names.
bool SamePartition(const struct stat& a, const struct stat& b) {
  if (S_ISBLK(a.st_mode) && S_ISBLK(b.st_mode))
    return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0)
      close(fd);
  }
};

}  // namespace

Withdrawal::Outcome Withdrawal::Run(const std::string& runningPath, const std::string& fallbackPath) {
  // The running image's header, by the updater's own rule: its partition's first 64 KiB readable.
  Fd running;
  running.fd = open(runningPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  auto block = std::make_unique<uint8_t[]>(image::kBlockSize);
  if (running.fd < 0 || !ReadFront(running.fd, block.get(), image::kBlockSize))
    return {Result::kIoError, SystemError("cannot read the running partition", runningPath, errno)};
  const FirmwareHeader runningHeader(
      std::span<const uint8_t, FirmwareHeader::kSize>(block.get(), FirmwareHeader::kSize));
  if (runningHeader.magic() != FirmwareHeader::kMagic)
    return {Result::kRefused, "no running image: " + runningPath + " holds no firmware header"};

  platform::PartitionLock lock;
  switch (lock.TryLock(fallbackPath.c_str())) {
    case platform::PartitionLock::Result::kLocked:
      break;
    case platform::PartitionLock::Result::kBusy:
      return {Result::kUpdateOpen, "an update is open: the updater holds " + fallbackPath};
    case platform::PartitionLock::Result::kFailed:
      return {Result::kIoError,
              SystemError("cannot open the fallback partition", fallbackPath, lock.Error())};
  }
  Fd fallback;
  fallback.fd = open(fallbackPath.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fallback.fd < 0)
    return {Result::kIoError,
            SystemError("cannot open the fallback partition for writing", fallbackPath, errno)};
  struct stat rs, fs;
  if (fstat(running.fd, &rs) == 0 && fstat(fallback.fd, &fs) == 0 && SamePartition(rs, fs))
    return {Result::kRefused,
            "header= and fallback= name one partition (" + fallbackPath + "): nothing written"};
  std::array<uint8_t, FirmwareHeader::kSize> front;
  if (!ReadFront(fallback.fd, front.data(), front.size()))
    return {Result::kIoError, SystemError("cannot read the fallback partition", fallbackPath, errno)};
  const FirmwareHeader staged(front);
  if (staged.magic() != FirmwareHeader::kMagic)
    return {Result::kAlreadyWithdrawn, "the fallback partition holds no image", 0};
  const uint32_t runningSequence = runningHeader.sequence();
  if (image::SequenceNewer(runningSequence, staged.sequence()))
    return {Result::kAlreadyWithdrawn, "the fallback's sequence already loses", staged.sequence()};

  const uint32_t withdrawn = image::WithdrawnSequence(runningSequence);
  std::array<uint8_t, 4> bytes;
  util::WriteU32Le(bytes, 0, withdrawn);
  ssize_t n;
  while ((n = pwrite(fallback.fd, bytes.data(), bytes.size(), FirmwareHeader::kSequenceOffset)) < 0 &&
         errno == EINTR) {
  }
  if (n != static_cast<ssize_t>(bytes.size()))
    return {Result::kIoError,
            SystemError("cannot write the fallback partition", fallbackPath, n < 0 ? errno : EIO)};
  if (fdatasync(fallback.fd) != 0)
    return {Result::kIoError, SystemError("cannot flush the fallback partition", fallbackPath, errno)};
  const int fd = fallback.fd;
  fallback.fd = -1;
  if (close(fd) != 0)
    return {Result::kIoError, SystemError("cannot flush the fallback partition", fallbackPath, errno)};
  return {Result::kWithdrawn, "withdrawn", withdrawn};
}

}  // namespace slots
