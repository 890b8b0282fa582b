// discover: sends the discovery probe and prints every reply with its sender; kHelp below is the reference
// for its options, output and exit statuses.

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
#include <string_view>
#include <vector>

#include "tools/common/command_line.h"
#include "tools/common/json_line.h"

namespace {

constexpr char kHelp[] =
    "Usage: discover [OPTION]...\n"
    "Send the discovery probe to UDP port 43720 and print every reply with its sender until the time-out.\n"
    "\n"
    "Each reply is one line \"SENDER:PORT LENGTH TEXT\"; with --show-to \"SENDER:PORT to ADDRESS LENGTH "
    "TEXT\",\n"
    "ADDRESS being the reply's destination. TEXT is the reply's LENGTH bytes, printable ASCII as it is,\n"
    "a backslash as \\\\ and every other byte (a line end, an escape, NUL) as \\xNN in hexadecimal.\n"
    "With --json one object per reply, on one line without blanks outside the strings (wrapped here to\n"
    "fit the page):\n"
    "  {\"from\":\"SENDER\",\"port\":PORT,\"to\":\"ADDRESS\",\n"
    "   \"length\":LENGTH,\"text\":\"TEXT\"}\n"
    "where every character of TEXT beyond printable ASCII is written \\uXXXX, and bytes that are not UTF-8\n"
    "become U+FFFD.\n"
    "\n"
    "Options:\n"
    "      --to ADDRESS      send the probe to this IPv4 address (default: 255.255.255.255, broadcast)\n"
    "      --from-port PORT  send from this UDP port, 0 to 65535 (default: 0, any)\n"
    "      --timeout S       seconds to wait for replies, more than 0, at most 3600 (default: 2)\n"
    "      --probe TEXT      send TEXT instead of the probe (default: the probe text)\n"
    "      --show-to         name each reply's destination address\n"
    "      --json            one JSON object per reply (default: off)\n"
    "  -h, --help            print this help and exit\n"
    "      --version         print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  at least one reply came\n"
    "  1  no reply within the time-out (said on standard error)\n"
    "  2  wrong usage, or the probe could not be sent\n";

const tools::CommandLine kCli("discover", kHelp);

enum OptionId {
  kOptTo = tools::CommandLine::kLongOnly,
  kOptProbe,
  kOptFromPort,
  kOptTimeout,
  kOptShowTo,
  kOptJson
};

// A reply's bytes for a terminal: printable ASCII as it is, a backslash doubled, every other byte \xNN, so
// that a datagram from the LAN can neither send control sequences nor forge a second reply line.
std::string Printable(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\\') {
      out += "\\\\";
    } else if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    }
  }
  return out;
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
  bool json = false;
  auto take = [&](int id, const char* value, std::string& error) {
    char* end = nullptr;
    switch (id) {
      case kOptShowTo:
        show_to = true;
        break;
      case kOptJson:
        json = true;
        break;
      case kOptTo:
        to = value;
        break;
      case kOptProbe:
        probe = value;
        break;
      case kOptFromPort:
        from_port = std::strtol(value, &end, 10);
        if (*value == '\0' || *end != '\0' || from_port < 0 || from_port > 65535)
          error = std::string("--from-port wants a port from 0 to 65535, not '") + value + "'";
        break;
      case kOptTimeout:
        timeout_s = std::strtod(value, &end);
        if (*value == '\0' || *end != '\0' || !(timeout_s > 0) || timeout_s > 3600)
          error = std::string("--timeout wants seconds (more than 0, at most 3600), not '") + value + "'";
        break;
    }
    return error.empty();
  };
  std::vector<char*> words;
  if (auto done = kCli.Parse(argc, argv,
                             {{"to", true, kOptTo},
                              {"probe", true, kOptProbe},
                              {"from-port", true, kOptFromPort},
                              {"timeout", true, kOptTimeout},
                              {"show-to", false, kOptShowTo},
                              {"json", false, kOptJson}},
                             take, words)) {
    return *done;
  }
  if (!words.empty())
    return kCli.UsageError(std::string("unexpected word '") + words[0] + "'");
  sockaddr_in dest{};
  dest.sin_family = AF_INET;
  dest.sin_port = htons(43720);
  if (inet_pton(AF_INET, to.c_str(), &dest.sin_addr) != 1) {
    return kCli.UsageError("'" + to + "' is not an IPv4 address");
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
    char dest_addr[INET_ADDRSTRLEN] = "?";
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info;
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        inet_ntop(AF_INET, &info.ipi_addr, dest_addr, sizeof dest_addr);
      }
    }
    const size_t length = static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf;
    if (json) {
      const std::string line = tools::JsonLine()
                                   .Text("from", addr)
                                   .Number("port", ntohs(from.sin_port))
                                   .Text("to", dest_addr)
                                   .Number("length", n)
                                   .Text("text", std::string_view(buf, length))
                                   .Dump();
      std::printf("%s\n", line.c_str());
    } else {
      const std::string to_text = show_to ? std::string(" to ") + dest_addr : "";
      std::printf("%s:%u%s %zd %s\n", addr, ntohs(from.sin_port), to_text.c_str(), n,
                  Printable(std::string_view(buf, length)).c_str());
    }
    std::fflush(stdout);
    ++replies;
  }
  close(fd);
  if (replies == 0) {
    std::fprintf(stderr, "discover: no reply within %g s\n", timeout_s);
    return 1;
  }
  return 0;
}
