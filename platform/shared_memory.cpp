#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace platform {

namespace {

// The folder where POSIX shared-memory objects live.
constexpr char kSegmentFolder[] = "/dev/shm/";

// A segment's bytes as read at open.
struct Segment {
  uint8_t* bytes;
  size_t size;
};

constexpr size_t kMaxNameLength = 200;

bool IsPlainName(const char* name) {
  if (name == nullptr)
    return false;
  const size_t n = strnlen(name, kMaxNameLength + 1);
  if (n == 0 || n > kMaxNameLength)
    return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
    return false;
  for (size_t i = 0; i < n; ++i) {
    const char c = name[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok)
      return false;
  }
  return true;
}

// What a segment must be: a regular file of root or of this process's user, not writable by others.
ShmRefusal Judge(const struct stat& st) {
  if (S_ISLNK(st.st_mode))
    return ShmRefusal::kLink;
  if (!S_ISREG(st.st_mode))
    return ShmRefusal::kNotRegular;
  if (st.st_uid != 0 && st.st_uid != geteuid())
    return ShmRefusal::kWrongOwner;
  if ((st.st_mode & S_IWOTH) != 0)
    return ShmRefusal::kWritableByOthers;
  return ShmRefusal::kNone;
}

ShmRefusal FromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return ShmRefusal::kMissing;
    case ELOOP:
      return ShmRefusal::kLink;
    case ENXIO:  // a socket, or a device without its driver
      return ShmRefusal::kNotRegular;
    default:
      return ShmRefusal::kUnreadable;
  }
}

// Opens the named segment for reading if it is acceptable; -1 otherwise, with `*why` set. The entry is
// judged before the open, so that nothing but a regular file is ever opened (opening a device node can have
// effects of its own), and the open file again, in case the entry was replaced in between.
int OpenChecked(const char* name, struct stat& st, ShmRefusal& why) {
  if (!IsPlainName(name)) {
    why = ShmRefusal::kMissing;
    return -1;
  }
  const std::string path = std::string(kSegmentFolder) + name;
  if (lstat(path.c_str(), &st) != 0) {
    why = FromErrno(errno);
    return -1;
  }
  why = Judge(st);
  if (why != ShmRefusal::kNone)
    return -1;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = FromErrno(errno);
    return -1;
  }
  why = fstat(fd, &st) == 0 ? Judge(st) : ShmRefusal::kUnreadable;
  if (why != ShmRefusal::kNone) {
    close(fd);
    return -1;
  }
  return fd;
}

void Tell(ShmRefusal* refusal, ShmRefusal why) {
  if (refusal != nullptr)
    *refusal = why;
}

}  // namespace

size_t GetSharedMemAllocSize(const char* name, ShmRefusal* refusal) {
  struct stat st {};
  ShmRefusal why = ShmRefusal::kNone;
  const int fd = OpenChecked(name, st, why);
  Tell(refusal, why);
  if (fd < 0)
    return 0;
  close(fd);
  return st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
}

IpcShmHandle OpenIpcSharedMem(const char* name, size_t size, ShmRefusal* refusal) {
  struct stat st {};
  ShmRefusal why = ShmRefusal::kNone;
  const int fd = OpenChecked(name, st, why);
  if (fd < 0) {
    Tell(refusal, why);
    return 0;
  }
  if (st.st_size <= 0 || static_cast<size_t>(st.st_size) < size) {
    close(fd);
    Tell(refusal, ShmRefusal::kTooSmall);
    return 0;
  }
  // Only the bytes asked for are read, into memory of this process instead of a mapping: a publisher that
  // shrinks the segment while it is open would turn a read of the mapping past the new end into SIGBUS, and
  // a segment that claims a gigabyte costs no more than the bytes the caller needs.
  auto* segment = new (std::nothrow) Segment{new (std::nothrow) uint8_t[size > 0 ? size : 1], 0};
  if (segment == nullptr || segment->bytes == nullptr) {
    delete segment;
    close(fd);
    Tell(refusal, ShmRefusal::kUnreadable);
    return 0;
  }
  bool failed = false;
  while (segment->size < size) {
    const ssize_t n =
        pread(fd, segment->bytes + segment->size, size - segment->size, static_cast<off_t>(segment->size));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      failed = n < 0;
      break;
    }
    segment->size += static_cast<size_t>(n);
  }
  close(fd);
  if (segment->size < size) {
    // A segment that shrank during the read is taken as the bytes that were there: too short.
    delete[] segment->bytes;
    delete segment;
    Tell(refusal, failed ? ShmRefusal::kUnreadable : ShmRefusal::kTooSmall);
    return 0;
  }
  Tell(refusal, ShmRefusal::kNone);
  return reinterpret_cast<IpcShmHandle>(segment);
}

int RetreiveIpcSharedMemAddress(IpcShmHandle handle, const uint8_t** address, size_t* size) {
  if (handle == 0 || address == nullptr || size == nullptr)
    return 0;
  const auto* segment = reinterpret_cast<const Segment*>(handle);
  *address = segment->bytes;
  *size = segment->size;
  return 1;
}

void CloseIpcSharedMem(IpcShmHandle* handle) {
  if (handle == nullptr || *handle == 0)
    return;
  auto* segment = reinterpret_cast<Segment*>(*handle);
  delete[] segment->bytes;
  delete segment;
  *handle = 0;
}

}  // namespace platform
