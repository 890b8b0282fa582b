/*
 * Changes which partition boots next by rewriting only the fallback's sequence number. Both
 * commands start with Open, which reads the running header, takes the update lock and opens the
 * fallback for writing, or returns the outcome that ends the command. Run and Revert then decide
 * whether a change is needed and allowed, and WriteSequence puts the new value on the partition
 * and flushes it. The lock lives in the Opened object on the command's stack, so the decision and
 * the write both happen while it is held.
 */
#include "tools/slots/withdrawal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/partition_lock.h"
#include "tools/slots/slot_report.h"
#include "updater/image/boot_contract.h"
#include "updater/image/firmware_header.h"
#include "updater/image/geometry.h"
#include "util/byte_codec.h"

namespace slots {

namespace {

using Result = Withdrawal::Result;
using image::FirmwareHeader;

// The error number is passed as an argument so that errno is captured before the string work,
// which could change it.
std::string SystemError(const char* what, const std::string& path, int error) {
  return std::string(what) + " " + path + ": " + std::strerror(error);
}

// Reads `size` bytes at offset 0 of `fd`; false with `error` saying why: the system's error, or a short
// partition with its size.
bool ReadFront(int fd, uint8_t* out, size_t size, const char* what, const std::string& path,
               std::string& error) {
  // Counts the bytes read and is also the next offset, so a partial read continues where it
  // stopped.
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, out + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      error = SystemError(what, path, errno);
      return false;
    }
    // End of file before `size` bytes. A regular file is reported with its full size, anything
    // else with the bytes that were read; a file of 100 bytes gives "100 of" the partition size.
    if (n == 0) {
      struct stat st;
      const uint64_t have = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size)
                                                                       : static_cast<uint64_t>(done);
      error = std::string(what) + " " + path + ": short partition (" + std::to_string(have) + " of " +
              std::to_string(image::kPartitionSize) + " bytes)";
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The same partition: one inode, or one block device under two names.
bool SamePartition(const struct stat& a, const struct stat& b) {
  // Nodes of one block device can have different inodes, so the device number they refer to is
  // compared instead.
  if (S_ISBLK(a.st_mode) && S_ISBLK(b.st_mode))
    return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Owns the descriptor and closes it on every return path. Pass it by reference: a copy would close
// the same number twice.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0)
      close(fd);
  }
};

// The partitions both commands change, opened: the running image's header read, the fallback locked and
// open for writing; or the outcome that ends the command.
struct Opened {
  // Must outlive the write: the lock is held as long as this object exists.
  Fd running, fallback;
  platform::PartitionLock lock;
  FirmwareHeader runningHeader;
};

// An empty result means success and that `out` is filled; a value is the final outcome, which the
// caller returns unchanged.
std::optional<Withdrawal::Outcome> Open(const std::string& runningPath, const std::string& fallbackPath,
                                        Opened& out) {
  // The running image's header, by the updater's own rule: its partition's first 64 KiB readable.
  out.running.fd = open(runningPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  // The running partition is opened read-only, since neither command writes to it.
  if (out.running.fd < 0)
    return Withdrawal::Outcome{Result::kIoError,
                               SystemError("cannot read the running partition", runningPath, errno)};
  auto block = std::make_unique<uint8_t[]>(image::kBlockSize);
  std::string error;
  if (!ReadFront(out.running.fd, block.get(), image::kBlockSize, "cannot read the running partition",
                 runningPath, error))
    return Withdrawal::Outcome{Result::kIoError, error};
  out.runningHeader =
      FirmwareHeader(std::span<const uint8_t, FirmwareHeader::kSize>(block.get(), FirmwareHeader::kSize));
  // A missing running image is refused because its sequence is the base from which both commands
  // compute the new one.
  if (out.runningHeader.magic() != FirmwareHeader::kMagic)
    return Withdrawal::Outcome{Result::kRefused,
                               "no running image: " + runningPath + " holds no firmware header"};

  // Taken before the fallback is opened for writing, so a busy partition is left alone. The lock
  // is only tried, never waited for.
  switch (out.lock.TryLock(fallbackPath.c_str())) {
    case platform::PartitionLock::Result::kLocked:
      break;
    case platform::PartitionLock::Result::kBusy:
      return Withdrawal::Outcome{Result::kUpdateOpen, "an update is open: the updater holds " + fallbackPath};
    case platform::PartitionLock::Result::kFailed:
      // The cause comes from the lock object, not from errno, which other calls may have changed
      // since.
      return Withdrawal::Outcome{Result::kIoError, SystemError("cannot open the fallback partition",
                                                               fallbackPath, out.lock.Error())};
  }
  out.fallback.fd = open(fallbackPath.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (out.fallback.fd < 0)
    return Withdrawal::Outcome{
        Result::kIoError, SystemError("cannot open the fallback partition for writing", fallbackPath, errno)};
  // Compares the open descriptors rather than the paths, so the answer concerns the very files
  // that are read and written. Without this check the new sequence would land in the running
  // image.
  struct stat rs, fs;
  if (fstat(out.running.fd, &rs) == 0 && fstat(out.fallback.fd, &fs) == 0 && SamePartition(rs, fs))
    return Withdrawal::Outcome{
        Result::kRefused, "header= and fallback= name one partition (" + fallbackPath + "): nothing written"};
  return std::nullopt;
}

// Writes `sequence` into block 0 of the fallback and flushes it; the error outcome, or none.
std::optional<Withdrawal::Outcome> WriteSequence(Fd& fallback, const std::string& fallbackPath,
                                                 uint32_t sequence) {
  // Least significant byte first: 42 is stored as 2A 00 00 00.
  std::array<uint8_t, 4> bytes;
  util::WriteU32Le(bytes, 0, sequence);
  ssize_t n;
  // Repeats only when a signal interrupted the call before anything was written.
  while ((n = pwrite(fallback.fd, bytes.data(), bytes.size(), FirmwareHeader::kSequenceOffset)) < 0 &&
         errno == EINTR) {
  }
  // A short write sets no errno, so it is reported as EIO.
  if (n != static_cast<ssize_t>(bytes.size()))
    return Withdrawal::Outcome{Result::kIoError, SystemError("cannot write the fallback partition",
                                                             fallbackPath, n < 0 ? errno : EIO)};
  if (fdatasync(fallback.fd) != 0)
    return Withdrawal::Outcome{Result::kIoError,
                               SystemError("cannot flush the fallback partition", fallbackPath, errno)};
  // The member is cleared before the close so that the destructor does not close the number again.
  // Closing here rather than in the destructor lets an error from close reach the caller.
  const int fd = fallback.fd;
  fallback.fd = -1;
  if (close(fd) != 0)
    return Withdrawal::Outcome{Result::kIoError,
                               SystemError("cannot flush the fallback partition", fallbackPath, errno)};
  return std::nullopt;
}

}  // namespace

Withdrawal::Outcome Withdrawal::Run(const std::string& runningPath, const std::string& fallbackPath) {
  Opened parts;
  if (auto done = Open(runningPath, fallbackPath, parts))
    return *done;
  // Only the header is read: withdrawing needs the magic and the sequence, not a bootable image.
  std::array<uint8_t, FirmwareHeader::kSize> front;
  std::string error;
  if (!ReadFront(parts.fallback.fd, front.data(), front.size(), "cannot read the fallback partition",
                 fallbackPath, error))
    return {Result::kIoError, error};
  const FirmwareHeader staged(front);
  // An erased partition ends here, with sequence 0 in the outcome and nothing written.
  if (staged.magic() != FirmwareHeader::kMagic)
    return {Result::kAlreadyWithdrawn, "the fallback partition holds no image", 0};
  const uint32_t runningSequence = parts.runningHeader.sequence();
  // Strictly newer, so a tie such as 41 against 41 goes on to the write; otherwise the boot
  // loader's tie rule could still pick the fallback.
  if (image::SequenceNewer(runningSequence, staged.sequence()))
    return {Result::kAlreadyWithdrawn, "the fallback's sequence already loses", staged.sequence()};
  // One below the running sequence, with wrap-around: 41 gives 40, and 0 gives 0xFFFFFFFF, which
  // still counts as older than 0.
  const uint32_t withdrawn = image::WithdrawnSequence(runningSequence);
  if (auto failed = WriteSequence(parts.fallback, fallbackPath, withdrawn))
    return *failed;
  return {Result::kWithdrawn, "withdrawn", withdrawn};
}

Withdrawal::Outcome Withdrawal::Revert(const std::string& runningPath, const std::string& fallbackPath,
                                       const image::ImageTrust& trust, const std::string& floorPath) {
  Opened parts;
  if (auto done = Open(runningPath, fallbackPath, parts))
    return *done;
  // Judged under the lock, so no update changes it between the check and the write.
  const SlotReport old = SlotReport::Examine(fallbackPath, trust, floorPath);
  if (old.readError != 0)
    return {Result::kIoError, "cannot read the fallback partition " + fallbackPath + ": " + *old.Problem()};
  // Tested before the image's own problem, so a bad floor file is reported as such and not as a
  // fault of the image.
  if (!old.floorUsable)
    return {Result::kIoError, "the rollback floor file " + floorPath +
                                  " is refused (damaged, or writable by others): put it right by hand"};
  // An image that fails its check is never made the next to boot; the sequence stays untouched.
  if (const auto problem = old.Problem())
    return {Result::kRefused, "the fallback's image is not bootable: " + *problem + ": nothing written"};
  const uint32_t runningSequence = parts.runningHeader.sequence();
  // A tie is not enough here, because then the tie rule would decide; it goes on to the write.
  if (image::SequenceNewer(old.header.sequence(), runningSequence))
    return {Result::kAlreadyReverted, "the fallback's image already boots next", old.header.sequence()};
  // Unsigned arithmetic wraps: 43 gives 44, and 0xFFFFFFFF gives 0, which counts as newer.
  const uint32_t reverted = runningSequence + 1u;
  if (auto failed = WriteSequence(parts.fallback, fallbackPath, reverted))
    return *failed;
  return {Result::kReverted, "reverted", reverted};
}

}  // namespace slots
