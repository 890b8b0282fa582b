// discover: sends the discovery probe and prints every reply with its sender.
//
//   discover [--to ADDRESS] [--from-port PORT] [--timeout SECONDS] [--probe TEXT] [--show-to]
//
// Without --to the probe is broadcast (255.255.255.255); without --from-port it leaves from a random port.
// Each reply is printed as "SENDER:PORT LENGTH TEXT"; with --show-to as "SENDER:PORT to ADDRESS LENGTH TEXT",
// ADDRESS being the reply's destination (a broadcast address when it was broadcast).
// Exit status 0 when at least one reply came, 1 when none did, 2 for bad arguments.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: discover [--to ADDRESS] [--from-port PORT] [--timeout SECONDS] [--probe TEXT] "
               "[--show-to]\n");
  return 2;
}

// 64 bits: a 32-bit long overflows after 24.8 days of uptime on the panel.
int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

int main(int argc, char** argv) {
  std::string to = "255.255.255.255";
  std::string probe = "KESTRANO-DETECT";
  long from_port = 0;
  double timeout_s = 2.0;
  bool show_to = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--show-to") {
      show_to = true;
      continue;
    }
    if (i + 1 >= argc)
      return Usage();
    const char* value = argv[++i];
    char* end = nullptr;
    if (arg == "--to") {
      to = value;
    } else if (arg == "--probe") {
      probe = value;
    } else if (arg == "--from-port") {
      from_port = std::strtol(value, &end, 10);
      if (*end != '\0' || from_port < 0 || from_port > 65535)
        return Usage();
    } else if (arg == "--timeout") {
      timeout_s = std::strtod(value, &end);
      if (*end != '\0' || timeout_s <= 0 || timeout_s > 3600)
        return Usage();
    } else {
      return Usage();
    }
  }
  sockaddr_in dest{};
  dest.sin_family = AF_INET;
  dest.sin_port = htons(43720);
  if (inet_pton(AF_INET, to.c_str(), &dest.sin_addr) != 1) {
    std::fprintf(stderr, "discover: '%s' is not an IPv4 address\n", to.c_str());
    return 2;
  }
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(from_port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    std::perror("discover: bind");
    return 2;
  }
  if (sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&dest), sizeof dest) < 0) {
    std::perror("discover: sendto");
    return 2;
  }
  int replies = 0;
  const int64_t deadline = NowMs() + static_cast<int64_t>(timeout_s * 1000);
  for (int64_t left; (left = deadline - NowMs()) > 0;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) != 1)
      break;
    char buf[2048];
    sockaddr_in from{};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    iovec iov{buf, sizeof buf};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd, &msg, 0);
    if (n < 0)
      break;
    char addr[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &from.sin_addr, addr, sizeof addr);
    std::string to_text;
    if (show_to) {
      char dest_addr[INET_ADDRSTRLEN] = "?";
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
          in_pktinfo info;
          std::memcpy(&info, CMSG_DATA(c), sizeof info);
          inet_ntop(AF_INET, &info.ipi_addr, dest_addr, sizeof dest_addr);
        }
      }
      to_text = std::string(" to ") + dest_addr;
    }
    std::printf("%s:%u%s %zd %.*s\n", addr, ntohs(from.sin_port), to_text.c_str(), n, static_cast<int>(n),
                buf);
    std::fflush(stdout);
    ++replies;
  }
  close(fd);
  return replies > 0 ? 0 : 1;
}
