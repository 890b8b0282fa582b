#include "updater/discovery_responder.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/log_capture.h"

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

// A serial that is not plain text would rewrite the reply's JSON: it counts as missing, and the reply keeps
// its 47-byte form.
TEST(DiscoveryResponder, SerialThatIsNotPlainTextCountsAsMissing) {
  for (const char* serial :
       {"S\",\"x\":\"12345678", "SIM000000000\\000", "SIM0000\n00000000", "SIM0000000000000"}) {
    SCOPED_TRACE(serial);
    uint8_t record[97] = {};
    std::memcpy(record + 49, serial, 16);
    const bool plain = std::strcmp(serial, "SIM0000000000000") == 0;
    const std::string reply = DiscoveryResponder::BuildReply(DiscoveryResponder::Wait::kReady, record);
    EXPECT_EQ(reply, std::string("{\"model\":\"KT-5810\",\"serial\":\"") +
                         (plain ? serial : "----------------") + "\"}");
    EXPECT_EQ(reply.size(), 47u);
  }
  uint8_t shorter[97] = {};
  std::memcpy(shorter + 49, "SHORT", 5);  // NULs after it
  EXPECT_EQ(DiscoveryResponder::BuildReply(DiscoveryResponder::Wait::kReady, shorter).size(), 47u);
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

TEST(DiscoveryResponder, ReplyAddressRule) {
  struct Case {
    const char* address;
    uint16_t port;
    bool allowed;
  };
  const uint32_t broadcasts[] = {0x0A4D00FF, 0xC0A801FF};  // 10.77.0.255, 192.168.1.255
  const Case cases[] = {
      {"10.77.0.1", 50000, true},       {"10.77.0.1", 1, true},           {"192.168.1.254", 43720, true},
      {"10.77.0.1", 0, false},          {"0.0.0.0", 50000, false},        {"255.255.255.255", 50000, false},
      {"10.77.0.255", 50000, false},    {"192.168.1.255", 43720, false},  {"224.0.0.1", 50000, false},
      {"239.255.255.250", 1900, false}, {"223.255.255.255", 50000, true}, {"240.0.0.1", 50000, true},
  };
  for (const auto& c : cases) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(c.port);
    inet_pton(AF_INET, c.address, &a.sin_addr);
    EXPECT_EQ(DiscoveryResponder::MayReplyTo(a, broadcasts), c.allowed) << c.address << ":" << c.port;
  }
  // Without the interface table only the fixed rules apply.
  sockaddr_in subnet{};
  subnet.sin_port = htons(50000);
  inet_pton(AF_INET, "10.77.0.255", &subnet.sin_addr);
  EXPECT_TRUE(DiscoveryResponder::MayReplyTo(subnet, {}));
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

  // The responder's port is its own: another socket, even one that asks to share it, cannot bind it and so
  // take the probes sent to the panel.
  const int other = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ASSERT_EQ(setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on), 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  any.sin_port = htons(port);
  errno = 0;
  EXPECT_NE(bind(other, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  EXPECT_EQ(errno, EADDRINUSE);
  close(other);
}

// The port already bound by a socket that did not ask to share it: the responder says so in one error line
// with the system's reason and ends, instead of waiting for ever on a socket that receives nothing; and it
// prints nothing on standard output.
TEST(DiscoveryResponder, APortInUseEndsTheResponderWithAnError) {
  std::memset(g_record, 0, sizeof g_record);
  std::memcpy(g_record + 49, "ABCDEFGHIJKLMNOP", 16);
  const int taken = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);  // no SO_REUSEADDR
  socklen_t len = sizeof a;
  getsockname(taken, reinterpret_cast<sockaddr*>(&a), &len);
  const uint16_t port = ntohs(a.sin_port);

  testsupport::LogCapture log;
  testing::internal::CaptureStdout();
  std::promise<void> ended;
  std::future<void> done = ended.get_future();
  std::thread([port, &ended] {
    DiscoveryResponder::Run(ReadyWait, port);
    ended.set_value();
  }).detach();  // on today's fault it would stay blocked in its receive: left behind, the test fails
  const bool returned = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  const std::string out = testing::internal::GetCapturedStdout();
  const std::vector<std::string> lines = log.Stop();
  close(taken);
  ASSERT_TRUE(returned) << "the responder still waits on a socket it could not bind";
  EXPECT_EQ(out, "");
  EXPECT_EQ(lines,
            std::vector<std::string>{"[E] DiscoveryResponder: cannot bind UDP port " + std::to_string(port) +
                                     ": Address already in use; discovery is off"});
}

}  // namespace

}  // namespace updater
