#include "platform/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

LocalFileRefusal Judge(const struct stat& st, size_t maxBytes, OwnerRule owner) {
  if (!S_ISREG(st.st_mode))
    return LocalFileRefusal::kNotRegular;
  if (st.st_uid != 0 && !(owner == OwnerRule::kRootOrSelf && st.st_uid == geteuid()))
    return LocalFileRefusal::kOwner;
  if ((st.st_mode & S_IWOTH) != 0)
    return LocalFileRefusal::kWritable;
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes)
    return LocalFileRefusal::kTooLarge;
  return LocalFileRefusal::kNone;
}

}  // namespace

LocalFileRefusal ReadLocalFile(const char* path, size_t maxBytes, OwnerRule owner, std::string& out) {
  out.clear();
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT)
      return LocalFileRefusal::kMissing;
    if (errno == ELOOP)
      return LocalFileRefusal::kLink;
    return LocalFileRefusal::kUnreadable;
  }
  struct stat st {};
  int failure = 0;
  LocalFileRefusal why = fstat(fd, &st) == 0 ? Judge(st, maxBytes, owner) : LocalFileRefusal::kUnreadable;
  if (why == LocalFileRefusal::kNone) {
    // One byte more than the limit is asked for, so that a file that grew since fstat is still refused.
    out.resize(maxBytes + 1);
    size_t used = 0;
    while (used < out.size()) {
      const ssize_t n = read(fd, out.data() + used, out.size() - used);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0) {
        why = LocalFileRefusal::kUnreadable;
        failure = errno;
        break;
      }
      if (n == 0)
        break;
      used += static_cast<size_t>(n);
    }
    if (why == LocalFileRefusal::kNone && used > maxBytes)
      why = LocalFileRefusal::kTooLarge;
    out.resize(why == LocalFileRefusal::kNone ? used : 0);
  }
  close(fd);
  if (failure != 0)
    errno = failure;
  return why;
}

const char* LocalFileRefusalText(LocalFileRefusal refusal) {
  switch (refusal) {
    case LocalFileRefusal::kNone:
      return "accepted";
    case LocalFileRefusal::kMissing:
      return "no such file";
    case LocalFileRefusal::kLink:
      return "a symbolic link";
    case LocalFileRefusal::kNotRegular:
      return "not a regular file";
    case LocalFileRefusal::kOwner:
      return "owned by another user";
    case LocalFileRefusal::kWritable:
      return "writable by others";
    case LocalFileRefusal::kTooLarge:
      return "too large";
    case LocalFileRefusal::kUnreadable:
      return "unreadable";
  }
  return "unreadable";
}

}  // namespace platform
