#include "updater/discovery_responder.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace updater {

namespace {

using updater::DiscoveryResponder;

uint8_t g_record[97];
bool ReadyWait(uint8_t* record) {
  std::memcpy(record, g_record, sizeof g_record);
  return true;
}

TEST(DiscoveryResponder, ReplyTexts) {
  uint8_t record[97] = {};
  std::memcpy(record + 49, "KT58100012345678", 16);
  record[65] = 'Z';  // the serial is 16 bytes, not NUL-terminated in the record
  const std::string reply = DiscoveryResponder::BuildReply(DiscoveryResponder::Wait::kReady, record);
  EXPECT_EQ(reply, "{\"model\":\"KT-5810\",\"serial\":\"KT58100012345678\"}");
  EXPECT_EQ(reply.size(), 47u);
  EXPECT_EQ(DiscoveryResponder::BuildReply(DiscoveryResponder::Wait::kCancelled, record),
            "{\"model\":\"KT-5810\",\"serial\":\"----------------\"}");
}

TEST(DiscoveryResponder, AcceptanceRule) {
  struct Case {
    const char* name;
    std::string bytes;
    ssize_t fullLength;
    socklen_t sourceLength;
    bool accepted;
  };
  const std::string probe = "KESTRANO-DETECT";
  const Case cases[] = {
      {"probe", probe, 15, 16, true},
      {"with_newline", probe + "\n", 16, 16, false},
      {"prefix_14", probe.substr(0, 14) + "X", 14, 16, false},
      {"long_datagram", probe + std::string(5, 'x'), 100, 16, false},
      {"ipv6_source", probe, 15, 28, false},
      {"other_text", "KESTRANO-DETECX", 15, 16, false},
  };
  for (const auto& c : cases) {
    uint8_t buf[DiscoveryResponder::kReceiveBufferSize] = {};
    std::memcpy(buf, c.bytes.data(), std::min(c.bytes.size(), sizeof buf));
    EXPECT_EQ(DiscoveryResponder::IsProbe(buf, c.fullLength, c.sourceLength), c.accepted) << c.name;
  }
}

uint16_t FreeUdpPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

TEST(DiscoveryResponder, AnswersProbesOverLoopbackAndIgnoresJunk) {
  std::memset(g_record, 0, sizeof g_record);
  std::memcpy(g_record + 49, "ABCDEFGHIJKLMNOP", 16);
  const uint16_t port = FreeUdpPort();
  struct Args {
    uint16_t port;
  };
  pthread_t thread;
  auto* args = new Args{port};
  ASSERT_EQ(pthread_create(
                &thread, nullptr,
                [](void* a) -> void* {
                  const uint16_t p = static_cast<Args*>(a)->port;
                  delete static_cast<Args*>(a);
                  DiscoveryResponder::Run(ReadyWait, p);
                  return nullptr;
                },
                args),
            0);
  pthread_detach(thread);  // blocked in its receive until the test process ends, as in the device

  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  auto send = [&](const std::string& s) {
    sendto(fd, s.data(), s.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  };
  auto receive = [&](int timeout_ms) -> std::string {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1)
      return "";
    char buf[256];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, n) : "";
  };
  const std::string expected = "{\"model\":\"KT-5810\",\"serial\":\"ABCDEFGHIJKLMNOP\"}";
  std::string reply;
  for (int i = 0; i < 50 && reply.empty(); ++i) {  // the responder may not be bound yet
    send("KESTRANO-DETECT");
    reply = receive(200);
  }
  EXPECT_EQ(reply, expected);
  while (!receive(300).empty()) {
  }  // replies to earlier tries that were still on their way
  send("KESTRANO-DETECT\n");
  send("KESTRANO-DETEC");
  send("KESTRANO-DETECT" + std::string(85, 'j'));
  EXPECT_EQ(receive(500), "");
  send("KESTRANO-DETECT");
  EXPECT_EQ(receive(5000), expected);
  close(fd);
}

}  // namespace

}  // namespace updater
