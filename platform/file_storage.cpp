#include "platform/file_storage.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <span>

#include "util/byte_codec.h"
#include "util/crc32.h"
#include "util/mutex.h"

#ifndef UPDATER_STORAGE_DIR
#error "UPDATER_STORAGE_DIR must name the storage folder"
#endif

namespace platform {
namespace {

constexpr std::array<uint8_t, 4> kMagic = {'U', 'P', 'S', 'T'};
constexpr uint32_t kFormat = 1;
constexpr size_t kHeaderSize = 20;
constexpr size_t kOffFormat = 4;
constexpr size_t kOffVersion = 8;
constexpr size_t kOffLength = 12;
constexpr size_t kOffChecksum = 16;
// Leaves room for the temporary name's prefix and suffix within NAME_MAX.
constexpr size_t kMaxNameLength = 200;

std::string& Folder() {
  static std::string folder = UPDATER_STORAGE_DIR;
  return folder;
}

// Serialises stores, so that two writers of one name never share its temporary file.
util::Mutex& StoreLock() {
  static util::Mutex lock;
  return lock;
}

StoreStepHook g_hook = nullptr;  // set by tests only

void Step(StoreStep step) {
  if (g_hook)
    g_hook(step);
}

uint32_t Checksum(std::span<const uint8_t> header, const uint8_t* data, size_t size) {
  uint32_t c = crc32(0, header.data() + kOffFormat, kOffChecksum - kOffFormat);
  return size == 0 ? c : crc32(c, data, static_cast<unsigned int>(size));
}

std::string PathOf(const char* name) {
  return Folder() + "/" + name;
}

bool ReadAll(int fd, uint8_t* buffer, size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = pread(fd, buffer, size, offset);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    buffer += n;
    offset += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0)
      close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

struct Header {
  uint32_t version;
  uint32_t length;
  uint32_t checksum;
  std::array<uint8_t, kHeaderSize> raw;
};

// Opens the record and checks its header against the file: regular file, magic, format and a file length of
// exactly header plus the declared length. The payload is not read.
bool OpenRecord(const char* name, Fd& file, Header& header) {
  if (!IsSafeStorageName(name))
    return false;
  file.fd = open(PathOf(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (file.fd < 0)
    return false;
  struct stat st;
  if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  if (static_cast<uint64_t>(st.st_size) < kHeaderSize)
    return false;
  if (!ReadAll(file.fd, header.raw.data(), kHeaderSize, 0))
    return false;
  util::Bytes raw(header.raw);
  if (std::memcmp(header.raw.data(), kMagic.data(), kMagic.size()) != 0)
    return false;
  if (util::ReadU32Le(raw, kOffFormat) != kFormat)
    return false;
  header.version = util::ReadU32Le(raw, kOffVersion);
  header.length = util::ReadU32Le(raw, kOffLength);
  header.checksum = util::ReadU32Le(raw, kOffChecksum);
  return static_cast<uint64_t>(st.st_size) == kHeaderSize + static_cast<uint64_t>(header.length);
}

}  // namespace

void SetFileStorageFolder(const std::string& folder) {
  Folder() = folder;
}

const std::string& FileStorageFolder() {
  return Folder();
}

bool IsSafeStorageName(const char* name) {
  if (name == nullptr || name[0] == '\0' || name[0] == '.')
    return false;
  size_t n = strnlen(name, kMaxNameLength + 1);
  if (n > kMaxNameLength)
    return false;
  return std::memchr(name, '/', n) == nullptr;
}

int GetFileStorageInfo(const char* name, StorageInfo* info, int /*flags*/) {
  if (info == nullptr)
    return 0;
  *info = StorageInfo{0, 0, 0};
  Fd file(-1);
  Header header;
  if (!OpenRecord(name, file, header))
    return 0;
  *info = StorageInfo{1, header.length, header.version};
  return 1;
}

int ReadFromFileStorage(uint32_t version, const char* name, uint8_t* buffer, uint32_t size, int /*flags*/) {
  if (buffer == nullptr && size != 0)
    return 0;
  Fd file(-1);
  Header header;
  if (!OpenRecord(name, file, header))
    return 0;
  if (header.version != version || header.length != size)
    return 0;
  if (size != 0 && !ReadAll(file.fd, buffer, size, kHeaderSize))
    return 0;
  return Checksum(header.raw, buffer, size) == header.checksum ? 1 : 0;
}

int StoreToFileStorage(uint32_t version, const char* name, const uint8_t* data, uint32_t size,
                       int /*flags*/) {
  if (!IsSafeStorageName(name) || (data == nullptr && size != 0))
    return 0;
  std::array<uint8_t, kHeaderSize> header{};
  util::MutableBytes raw(header);
  std::memcpy(header.data(), kMagic.data(), kMagic.size());
  util::WriteU32Le(raw, kOffFormat, kFormat);
  util::WriteU32Le(raw, kOffVersion, version);
  util::WriteU32Le(raw, kOffLength, size);
  util::WriteU32Le(raw, kOffChecksum, Checksum(header, data, size));

  util::MutexLock guard(StoreLock());
  const std::string final_path = PathOf(name);
  const std::string temp_path = Folder() + "/." + name + ".tmp";
  {
    Fd temp(open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (temp.fd < 0)
      return 0;
    bool ok = WriteAll(temp.fd, header.data(), header.size());
    if (ok)
      Step(StoreStep::kHeaderWritten);
    ok = ok && (size == 0 || WriteAll(temp.fd, data, size)) && fsync(temp.fd) == 0;
    int fd = temp.fd;
    temp.fd = -1;
    ok = (close(fd) == 0) && ok;
    if (!ok) {
      unlink(temp_path.c_str());
      return 0;
    }
  }
  Step(StoreStep::kTempSynced);
  if (rename(temp_path.c_str(), final_path.c_str()) != 0) {
    unlink(temp_path.c_str());
    return 0;
  }
  Step(StoreStep::kRenamed);
  // The rename is durable only once the folder's entry is on disk.
  Fd dir(open(Folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0 || fsync(dir.fd) != 0)
    return 0;
  return 1;
}

void SetStoreStepHookForTesting(StoreStepHook hook) {
  g_hook = hook;
}

}  // namespace platform
