#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>

namespace {

struct Segment {
  const uint8_t* address;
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
  // The segment may shrink after fstat; the mapping is of the size seen here, and reads past a shrunk end
  // would fault, so the publishers only ever create segments at their final size.
  const size_t length = static_cast<size_t>(st.st_size);
  void* map = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED)
    return 0;
  auto* segment = new (std::nothrow) Segment{static_cast<const uint8_t*>(map), length};
  if (segment == nullptr) {
    munmap(map, length);
    return 0;
  }
  return reinterpret_cast<IpcShmHandle>(segment);
}

int RetreiveIpcSharedMemAddress(IpcShmHandle handle, const uint8_t** address, size_t* size) {
  if (handle == 0 || address == nullptr || size == nullptr)
    return 0;
  const auto* segment = reinterpret_cast<const Segment*>(handle);
  *address = segment->address;
  *size = segment->size;
  return 1;
}

void CloseIpcSharedMem(IpcShmHandle* handle) {
  if (handle == nullptr || *handle == 0)
    return;
  auto* segment = reinterpret_cast<Segment*>(*handle);
  munmap(const_cast<uint8_t*>(segment->address), segment->size);
  delete segment;
  *handle = 0;
}
