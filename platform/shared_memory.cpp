#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>  // shm_open
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace platform {

namespace {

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

int OpenReadOnly(const char* name) {
  if (!IsPlainName(name))
    return -1;
  const std::string path = std::string("/") + name;
  return shm_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
}

}  // namespace

size_t GetSharedMemAllocSize(const char* name) {
  const int fd = OpenReadOnly(name);
  if (fd < 0)
    return 0;
  struct stat st {};
  const int rc = fstat(fd, &st);
  close(fd);
  return (rc == 0 && st.st_size > 0) ? static_cast<size_t>(st.st_size) : 0;
}

IpcShmHandle OpenIpcSharedMem(const char* name, size_t size) {
  const int fd = OpenReadOnly(name);
  if (fd < 0)
    return 0;
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_size <= 0 || static_cast<size_t>(st.st_size) < size) {
    close(fd);
    return 0;
  }
  // The bytes are read into memory of this process instead of being mapped: a publisher that shrinks the
  // segment while it is open would turn a read of the mapping past the new end into SIGBUS. A segment that
  // shrinks during the read is taken as the bytes that were there.
  const size_t length = static_cast<size_t>(st.st_size);
  auto* segment = new (std::nothrow) Segment{new (std::nothrow) uint8_t[length], 0};
  if (segment == nullptr || segment->bytes == nullptr) {
    delete segment;
    close(fd);
    return 0;
  }
  while (segment->size < length) {
    const ssize_t n =
        pread(fd, segment->bytes + segment->size, length - segment->size, static_cast<off_t>(segment->size));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    segment->size += static_cast<size_t>(n);
  }
  close(fd);
  if (segment->size < size) {
    delete[] segment->bytes;
    delete segment;
    return 0;
  }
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
