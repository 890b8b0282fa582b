#include "platform/mqtt_credentials.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/local_file.h"
#include "platform/mqtt_client.h"
#include "util/secure_zero.h"

#ifndef UPDATER_BUS_CREDENTIAL_DIR
#error "UPDATER_BUS_CREDENTIAL_DIR must name the folder of the bus credentials"
#endif

namespace platform {
namespace {

// Reads at most `capacity` bytes of the file; their count, or -1 with errno set. The file is taken only when
// it is a regular file owned by root or by the process's own user and not writable by others (ReadLocalFile):
// EPERM otherwise, ELOOP for a link, EINVAL for anything but a regular file and for one with more bytes.
ssize_t ReadSmallFile(const char* path, char* buffer, size_t capacity) {
  std::string text;
  errno = 0;
  const LocalFileRefusal why = ReadLocalFile(path, capacity, OwnerRule::kRootOrSelf, text);
  int failure = 0;
  switch (why) {
    case LocalFileRefusal::kNone:
      break;
    case LocalFileRefusal::kMissing:
      failure = ENOENT;
      break;
    case LocalFileRefusal::kLink:
      failure = ELOOP;
      break;
    case LocalFileRefusal::kOwner:
    case LocalFileRefusal::kWritable:
      failure = EPERM;
      break;
    case LocalFileRefusal::kNotRegular:
    case LocalFileRefusal::kTooLarge:
      failure = EINVAL;
      break;
    case LocalFileRefusal::kUnreadable:
      failure = errno != 0 ? errno : EIO;
      break;
  }
  const size_t used = text.size();
  if (failure == 0)
    std::memcpy(buffer, text.data(), used);
  util::SecureZero(text.data(), text.size());
  if (failure != 0) {
    errno = failure;
    return -1;
  }
  return static_cast<ssize_t>(used);
}

}  // namespace

const char* BusCredentialDir() {
  return UPDATER_BUS_CREDENTIAL_DIR;
}

std::string BusCredentialPath(const char* dir, const char* accountName) {
  return std::string(dir) + "/" + accountName;
}

int BuildMqttCredentialsFromDir(const char* dir, const char* accountName, const char* accountSuffix,
                                char* userName, char* password, int* error) {
  int failure = EINVAL;
  if (dir != nullptr && accountName != nullptr && accountSuffix != nullptr && userName != nullptr &&
      password != nullptr) {
    size_t nameLength = std::strlen(accountName);
    bool nameOk = nameLength > 0 && nameLength < static_cast<size_t>(kMqttCredentialSize) &&
                  std::strchr(accountName, '/') == nullptr && std::strcmp(accountName, "..") != 0 &&
                  std::strcmp(accountName, ".") != 0;
    if (nameOk && accountSuffix[0] != '\0') {
      // One byte more than a password may have, plus its newline: anything longer is refused.
      char text[kMqttCredentialSize + 1];
      ssize_t n = ReadSmallFile(BusCredentialPath(dir, accountName).c_str(), text, sizeof text);
      if (n < 0) {
        failure = errno;
      } else {
        size_t length = static_cast<size_t>(n);
        if (length > 0 && text[length - 1] == '\n')
          --length;
        bool clean = length > 0 && length < static_cast<size_t>(kMqttCredentialSize) &&
                     std::memchr(text, '\0', length) == nullptr &&
                     std::memchr(text, '\n', length) == nullptr && std::memchr(text, '\r', length) == nullptr;
        if (clean) {
          std::memcpy(password, text, length);
          password[length] = '\0';
          std::memcpy(userName, accountName, nameLength + 1);
          failure = 0;
        }
      }
      util::SecureZero(text, sizeof text);
    }
  }
  if (error != nullptr)
    *error = failure;
  return failure == 0 ? 1 : 0;
}

std::string DescribeBusCredentialProblem(const char* accountName) {
  return DescribeBusCredentialProblem(BusCredentialDir(), accountName);
}

std::string DescribeBusCredentialProblem(const char* dir, const char* accountName) {
  char userName[kMqttCredentialSize] = {};
  char password[kMqttCredentialSize] = {};
  int error = 0;
  int ok = BuildMqttCredentialsFromDir(dir, accountName, "_", userName, password, &error);
  util::SecureZero(password, sizeof password);
  if (ok != 0)
    return {};
  const std::string path = BusCredentialPath(dir, accountName != nullptr ? accountName : "");
  // A file that is there but not to be trusted is named with the cause.
  std::string text;
  const LocalFileRefusal why =
      ReadLocalFile(path.c_str(), kMqttCredentialSize + 1, OwnerRule::kRootOrSelf, text);
  util::SecureZero(text.data(), text.size());
  if (why == LocalFileRefusal::kLink || why == LocalFileRefusal::kNotRegular ||
      why == LocalFileRefusal::kOwner || why == LocalFileRefusal::kWritable)
    return "the bus credential '" + path + "' is refused: " + LocalFileRefusalText(why);
  if (error == EINVAL)
    return "the bus credential '" + path + "' is malformed (one line of 1 to 63 characters)";
  return "cannot read the bus credential '" + path + "': " + std::strerror(error);
}

}  // namespace platform
