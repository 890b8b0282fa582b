#include "platform/mqtt_credentials.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/mqtt_client.h"
#include "util/hmac_sha256.h"

namespace platform {

#ifndef UPDATER_BUS_SECRET_PATH
#error "UPDATER_BUS_SECRET_PATH must name the bus secret file"
#endif

namespace {

constexpr size_t kMaxSecret = 4096;

// Reads the whole secret; its size on success, 0 on any failure.
size_t ReadSecret(const char* path, unsigned char* buffer, size_t capacity) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return 0;
  size_t used = 0;
  bool ok = true;
  while (true) {
    if (used == capacity) {  // one byte more than allowed means too large
      unsigned char extra;
      ssize_t n = read(fd, &extra, 1);
      ok = n == 0;
      break;
    }
    ssize_t n = read(fd, buffer + used, capacity - used);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0)
      break;
    used += static_cast<size_t>(n);
  }
  close(fd);
  return ok ? used : 0;
}

// Unpadded base64url of `size` bytes into `out` (NUL-terminated).
void Base64Url(const unsigned char* bytes, size_t size, char* out) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  size_t o = 0;
  for (size_t i = 0; i < size; i += 3) {
    unsigned v = static_cast<unsigned>(bytes[i]) << 16;
    if (i + 1 < size)
      v |= static_cast<unsigned>(bytes[i + 1]) << 8;
    if (i + 2 < size)
      v |= bytes[i + 2];
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    if (i + 1 < size)
      out[o++] = kAlphabet[(v >> 6) & 63];
    if (i + 2 < size)
      out[o++] = kAlphabet[v & 63];
  }
  out[o] = '\0';
}

}  // namespace

const char* BusSecretPath() {
  return UPDATER_BUS_SECRET_PATH;
}

int BuildMqttCredentialsWithSecretFile(const char* secretPath, const char* accountName,
                                       const char* accountSuffix, char* userName, char* password) {
  if (secretPath == nullptr || accountName == nullptr || accountSuffix == nullptr || userName == nullptr ||
      password == nullptr) {
    return 0;
  }
  size_t nameLength = std::strlen(accountName);
  size_t suffixLength = std::strlen(accountSuffix);
  if (nameLength == 0 || nameLength >= static_cast<size_t>(kMqttCredentialSize) || suffixLength == 0 ||
      suffixLength > 64) {
    return 0;
  }

  unsigned char secret[kMaxSecret];
  size_t secretLength = ReadSecret(secretPath, secret, sizeof secret);
  if (secretLength == 0) {
    util::SecureZero(secret, sizeof secret);
    return 0;
  }

  unsigned char message[kMqttCredentialSize + 64];
  std::memcpy(message, accountName, nameLength);
  std::memcpy(message + nameLength, accountSuffix, suffixLength);
  unsigned char digest[util::kSha256Size];
  const size_t digestLength = sizeof digest;
  util::HmacSha256(secret, secretLength, message, nameLength + suffixLength, digest);
  util::SecureZero(secret, sizeof secret);
  static_assert(43 < kMqttCredentialSize, "the password fits its buffer with its terminator");
  Base64Url(digest, digestLength, password);
  util::SecureZero(digest, sizeof digest);
  std::memcpy(userName, accountName, nameLength + 1);
  return 1;
}

int BuildMqttLocalAccountCredentials(const char* accountName, const char* accountSuffix, char* userName,
                                     char* password) {
  return BuildMqttCredentialsWithSecretFile(BusSecretPath(), accountName, accountSuffix, userName, password);
}

}  // namespace platform
