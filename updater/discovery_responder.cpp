#include "updater/discovery_responder.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "log/log.h"
#include "updater/reply_limiter.h"
#include "util/named_thread.h"

namespace updater {

namespace {

struct StartArgs {
  DiscoveryResponder::DeviceDataWait wait;
};

static_assert(DiscoveryResponder::kReplyRate > 0, "UPDATER_DISCOVERY_REPLY_RATE must be at least 1");

// The interface table is read again at most this often, and only for a probe that passed every other rule.
constexpr uint64_t kBroadcastsRefreshMs = 1000;

uint64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000;
}

void Report(ReplyLimiter& limiter, uint64_t nowMs) {
  if (const uint64_t refused = limiter.TakeReport(nowMs)) {
    LOG_I("DiscoveryResponder: %llu replies dropped (limit %u per second)",
          static_cast<unsigned long long>(refused), limiter.perSecond());
  }
}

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

bool DiscoveryResponder::MayReplyTo(const sockaddr_in& source, std::span<const uint32_t> broadcasts) {
  const uint32_t address = ntohl(source.sin_addr.s_addr);
  if (address == INADDR_ANY || address == INADDR_BROADCAST || IN_MULTICAST(address) ||
      ntohs(source.sin_port) == 0)
    return false;
  return std::find(broadcasts.begin(), broadcasts.end(), address) == broadcasts.end();
}

std::vector<uint32_t> DiscoveryResponder::LocalBroadcasts() {
  std::vector<uint32_t> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0)
    return out;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_BROADCAST) == 0 ||
        i->ifa_broadaddr == nullptr || i->ifa_broadaddr->sa_family != AF_INET)
      continue;
    sockaddr_in b{};
    std::memcpy(&b, i->ifa_broadaddr, sizeof b);
    out.push_back(ntohl(b.sin_addr.s_addr));
  }
  freeifaddrs(list);
  return out;
}

void DiscoveryResponder::Run(DeviceDataWait wait, uint16_t port) {
  uint8_t record[platform::kDeviceDataSize] = {};
  const bool ready = wait(record);
  const std::string reply = BuildReply(ready ? Wait::kReady : Wait::kCancelled, record);

  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    LOG_E("DiscoveryResponder: cannot open a UDP socket: %s", std::strerror(errno));
    return;
  }
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  // No SO_REUSEADDR: a receiver needs none (UDP has no TIME_WAIT, so a restarted process binds at once),
  // and with it any local process could bind the port beside this one and take the probes sent to it.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    // An unbound socket would receive nothing for ever: the responder ends here, the process goes on.
    LOG_E("DiscoveryResponder: cannot bind UDP port %u: %s; discovery is off", static_cast<unsigned>(port),
          std::strerror(errno));
    close(fd);
    return;
  }

  ReplyLimiter limiter(kReplyRate);
  std::vector<uint32_t> broadcasts;
  uint64_t broadcastsReadMs = 0;
  bool broadcastsRead = false;
  uint8_t buffer[kReceiveBufferSize];
  for (;;) {
    // While refused replies wait for their report, the wait for a datagram ends when the report falls due.
    const int64_t untilReport = limiter.MsUntilReport(NowMs());
    if (untilReport >= 0) {
      pollfd p{fd, POLLIN, 0};
      const int polled = poll(&p, 1, static_cast<int>(std::min<int64_t>(untilReport, 60'000)));
      if (polled == 0 || (polled < 0 && errno == EINTR)) {
        Report(limiter, NowMs());
        continue;
      }
    }
    sockaddr_in source{};
    socklen_t sourceLength = sizeof source;
    const ssize_t n =
        recvfrom(fd, buffer, sizeof buffer, MSG_TRUNC, reinterpret_cast<sockaddr*>(&source), &sourceLength);
    if (n < 0)
      return;  // the socket stays open until the process ends
    const uint64_t now = NowMs();
    if (IsProbe(buffer, n, sourceLength) && MayReplyTo(source, {})) {
      if (!broadcastsRead || now - broadcastsReadMs >= kBroadcastsRefreshMs) {
        broadcasts = LocalBroadcasts();
        broadcastsRead = true;
        broadcastsReadMs = now;
      }
      if (MayReplyTo(source, broadcasts) && limiter.Allow(now, ntohl(source.sin_addr.s_addr))) {
        sendto(fd, reply.data(), reply.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&source),
               sourceLength);
      }
    }
    Report(limiter, now);
  }
}

}  // namespace updater
