#include "updater/discovery_responder.h"

#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "log/log.h"
#include "util/named_thread.h"

namespace updater {

namespace {

struct StartArgs {
  DiscoveryResponder::DeviceDataWait wait;
};

void ThreadMain(void* arg) {
  const DiscoveryResponder::DeviceDataWait wait = static_cast<StartArgs*>(arg)->wait;
  delete static_cast<StartArgs*>(arg);
  DiscoveryResponder::Run(wait);
}

}  // namespace

bool DiscoveryResponder::StartDetached(DeviceDataWait wait) {
  auto* args = new StartArgs{wait};
  // Detached: the thread outlives main and must never make the process exit abnormal. It names itself, so
  // its handle is never used once it may have ended.
  util::NamedThread thread;
  if (!thread.Start("discovery", ThreadMain, args)) {
    delete args;
    return false;
  }
  thread.Detach();
  return true;
}

std::string DiscoveryResponder::BuildReply(Wait wait, const uint8_t* record) {
  char serial[kSerialLength + 1];
  // A serial number that is not plain text counts as missing: it would rewrite the reply's JSON.
  const std::string_view stored =
      record != nullptr
          ? std::string_view(reinterpret_cast<const char*>(record + kSerialOffset), kSerialLength)
          : std::string_view();
  const bool plain = wait == Wait::kReady && record != nullptr && platform::IsPlainDeviceText(stored);
  if (wait == Wait::kReady && record != nullptr && !plain)
    LOG_E("Device data: serial number refused");
  if (plain) {
    std::memcpy(serial, stored.data(), kSerialLength);
  } else {
    std::memset(serial, '-', kSerialLength);
  }
  serial[kSerialLength] = '\0';
  char reply[100];
  const int n = std::snprintf(reply, sizeof reply, "{\"model\":\"%s\",\"serial\":\"%s\"}",
                              platform::kModelName, serial);
  return std::string(reply, n > 0 ? static_cast<size_t>(n) : 0);
}

bool DiscoveryResponder::IsProbe(const uint8_t* buffer, ssize_t fullLength, socklen_t sourceLength) {
  return fullLength == static_cast<ssize_t>(kProbeLength) && sourceLength == sizeof(sockaddr_in) &&
         std::memcmp(buffer, kProbe, kProbeLength) == 0;
}

void DiscoveryResponder::Run(DeviceDataWait wait, uint16_t port) {
  uint8_t record[platform::kDeviceDataSize] = {};
  const bool ready = wait(record);
  const std::string reply = BuildReply(ready ? Wait::kReady : Wait::kCancelled, record);

  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(port);
  const int res = bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  std::printf("res is %d\n", res);
  std::fflush(stdout);
  if (fd < 0)
    return;

  uint8_t buffer[kReceiveBufferSize];
  for (;;) {
    sockaddr_in source{};
    socklen_t sourceLength = sizeof source;
    const ssize_t n =
        recvfrom(fd, buffer, sizeof buffer, MSG_TRUNC, reinterpret_cast<sockaddr*>(&source), &sourceLength);
    if (n < 0)
      return;  // the socket stays open until the process ends
    if (IsProbe(buffer, n, sourceLength)) {
      sendto(fd, reply.data(), reply.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&source),
             sourceLength);
    }
  }
}

}  // namespace updater
