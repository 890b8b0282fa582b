#include "log/remote_syslog.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"

namespace logging {

namespace {

using logging::RemoteSyslog;

time_t FixedClock() {
  return 1709636829;
}  // 2024-03-05 11:07:09 UTC

class Listener {
 public:
  explicit Listener(int type) : type_(type) {
    fd_ = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (type == SOCK_STREAM)
      listen(fd_, 8);
  }
  ~Listener() {
    if (conn_ >= 0)
      close(conn_);
    close(fd_);
  }
  std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

  // One datagram, or what a stream delivers until `bytes` arrived or the wait ended.
  std::string Receive(int timeout_ms, size_t bytes = 1) {
    if (type_ == SOCK_DGRAM) {
      if (!Wait(fd_, timeout_ms))
        return "";
      char buf[2048];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      return n > 0 ? std::string(buf, n) : "";
    }
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out.size() < bytes && std::chrono::steady_clock::now() < deadline) {
      if (conn_ < 0) {
        if (!Wait(fd_, 50))
          continue;
        conn_ = accept(fd_, nullptr, nullptr);
        ++accepted_;
      }
      if (!Wait(conn_, 50))
        continue;
      char buf[2048];
      const ssize_t n = recv(conn_, buf, sizeof buf, 0);
      if (n <= 0) {
        close(conn_);
        conn_ = -1;
        continue;
      }
      out.append(buf, n);
    }
    return out;
  }
  void DropConnection() {
    if (conn_ >= 0)
      close(conn_);
    conn_ = -1;
  }
  int accepted() const { return accepted_; }

 private:
  static bool Wait(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
  }
  int type_;
  int fd_ = -1;
  int conn_ = -1;
  int port_ = 0;
  int accepted_ = 0;
};

const uint8_t kMac[6] = {0x00, 0x12, 0xAB, 0x34, 0xCD, 0x56};

RemoteSyslog::Options TestOptions(int idle_ms = 30000) {
  RemoteSyslog::Options o;
  o.idleCloseMs = idle_ms;
  o.interfaceName = "lo";
  o.clock = FixedClock;
  return o;
}

// A live instance as the process has it: configured, source set, installed for Log.
struct Client {
  Client(const std::string& server, const char* protocol, uint8_t level, int idle_ms = 30000)
      : level_(level), rs(server.c_str(), protocol, &level_, TestOptions(idle_ms)) {
    rs.SetSource("A1B2C3", kMac);
    rs.WaitConfigured();
    previous = logging::ExchangeInstanceForTesting(&rs);
  }
  ~Client() { logging::ExchangeInstanceForTesting(previous); }
  uint8_t level_;
  RemoteSyslog rs;
  RemoteSyslog* previous = nullptr;
};

TEST(RemoteSyslogFormat, ExampleDatagramAndLineRules) {
  setenv("TZ", "<+03>-3", 1);
  tzset();
  const std::string ts = RemoteSyslog::FormatTimestamp(FixedClock());
  EXPECT_EQ(ts, "2024-03-05T14:07:09+03:00");
  const uint8_t mac[6] = {0x00, 0x12, 0xAB, 0x34, 0xCD, 0x56};
  bool fits = false;
  const std::string source = RemoteSyslog::BuildSourceName("A1B2C3", mac, &fits);
  EXPECT_TRUE(fits);
  EXPECT_EQ(source, "KT-5810_A1B2C3_0012AB34CD56 [Updater]");
  EXPECT_EQ(
      RemoteSyslog::FormatLine(6, ts, "192.168.1.20", source, "Update is ok!"),
      "<70>2024-03-05T14:07:09+03:00 192.168.1.20 KT-5810_A1B2C3_0012AB34CD56 [Updater]: Update is ok!\n");
  EXPECT_EQ(RemoteSyslog::FormatLine(3, "T", "", "S", "x").substr(0, 4), "<67>");
  EXPECT_EQ(RemoteSyslog::FormatLine(2, "T", "", "S", "x").substr(0, 4), "<66>");
  EXPECT_EQ(RemoteSyslog::FormatLine(6, "T", "", "S", "ends\n"), "<70>T  S: ends\n");
  const std::string cut = RemoteSyslog::FormatLine(6, "T", "", "S", std::string(600, 'a'));
  EXPECT_EQ(cut.size(), 511u);
  EXPECT_NE(cut.back(), '\n');
  unsetenv("TZ");
  tzset();
}

TEST(RemoteSyslogFormat, SourceNameIdentityIsBoundedAndTooLongIsRefused) {
  char unterminated[40];
  std::memset(unterminated, 'I', sizeof unterminated);  // no NUL: read at most 31 bytes
  bool fits = false;
  EXPECT_EQ(RemoteSyslog::BuildSourceName(unterminated, kMac, &fits),
            "KT-5810_" + std::string(31, 'I') + "_0012AB34CD56 [Updater]");
  const uint8_t zero[6] = {};
  EXPECT_EQ(RemoteSyslog::BuildSourceName("", zero, &fits), "KT-5810__000000000000 [Updater]");
}

TEST(RemoteSyslogFormat, PortParsing) {
  struct Case {
    const char* text;
    bool ok;
    int32_t port;
  } cases[] = {{"514", true, 514}, {"514x", true, 514}, {" +514", true, 514},     {"-3", true, -3},
               {"abc", false, 0},  {"", false, 0},      {"99999999999", false, 0}};
  for (const auto& c : cases) {
    int32_t port = 0;
    EXPECT_EQ(RemoteSyslog::ParsePort(c.text, &port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

TEST(RemoteSyslogUdp, ForwardsExactDatagramsFilteredByLevel) {
  setenv("TZ", "<+03>-3", 1);
  tzset();
  Listener server(SOCK_DGRAM);
  {
    Client client(server.server(), "udp", 6);
    Log(6, "Update is ok!");
    EXPECT_EQ(
        server.Receive(5000),
        "<70>2024-03-05T14:07:09+03:00 127.0.0.1 KT-5810_A1B2C3_0012AB34CD56 [Updater]: Update is ok!\n");
    Log(7, "debug is above the level");
    Log(-1, "negative");
    Log(3, "%s", std::string(600, 'e').c_str());
    const std::string cut = server.Receive(5000);
    EXPECT_EQ(cut.substr(0, 4), "<67>");
    EXPECT_EQ(cut.size(), 511u);
    EXPECT_EQ(server.Receive(300), "");
  }
  for (uint8_t max_level : {uint8_t{3}, uint8_t{0}}) {
    Client client(server.server(), "udp", max_level);
    Log(6, "info");
    Log(3, "error");
    Log(2, "crit");
    std::vector<std::string> got;
    for (std::string d; !(d = server.Receive(500)).empty();)
      got.push_back(d.substr(0, 4));
    if (max_level == 3) {
      EXPECT_EQ(got, (std::vector<std::string>{"<67>", "<66>"}));
    } else {
      EXPECT_TRUE(got.empty());
    }
  }
  unsetenv("TZ");
  tzset();
}

TEST(RemoteSyslogUdp, IncompleteConfigurationsForwardNothing) {
  Listener server(SOCK_DGRAM);
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string server;
    const char* protocol;
    uint8_t level;
    std::string serverKept;
  } cases[] = {
      {"127.0.0.1", "udp", 6, "127.0.0.1"},         {"127.0.0.1:abc", "udp", 6, "127.0.0.1:abc"},
      {"127.0.0.1:" + port, "UDP", 6, "127.0.0.1"}, {":" + port, "udp", 6, ""},
      {"127.0.0.1:" + port, "udp", 8, "127.0.0.1"},
  };
  for (const auto& c : cases) {
    Client client(c.server, c.protocol, c.level);
    Log(2, "must not arrive");
    EXPECT_EQ(server.Receive(300), "") << c.server << " " << c.protocol;
    EXPECT_EQ(client.rs.server(), c.serverKept);
  }
  // "514x" reads as 514: complete.
  Client client("127.0.0.1:" + port + "x", "udp", 6);
  EXPECT_EQ(client.rs.port(), server.port());
  Log(6, "arrives");
  EXPECT_NE(server.Receive(5000), "");
}

TEST(RemoteSyslogQueue, BoundedAndDroppedByReconfigurationAndStop) {
  uint8_t level = 6;
  RemoteSyslog rs("127.0.0.1", "udp", &level, TestOptions());  // incomplete: no worker drains
  rs.WaitConfigured();
  for (int i = 0; i < 150; ++i)
    rs.Enqueue(6, "line");
  EXPECT_EQ(rs.queued(), RemoteSyslog::kQueueLimit);
  rs.Configure("127.0.0.1:1", "udp", &level);
  rs.WaitConfigured();
  EXPECT_EQ(rs.queued(), 0u);
}

// A line that `Log` judged under one configuration while a new one was being applied must not be sent
// under the new one: switching from A (level 6) to B (level 3) while level-6 lines are logged gives B none.
TEST(RemoteSyslogQueue, LineJudgedUnderTheOldConfigurationIsNotSentUnderTheNew) {
  Listener a(SOCK_DGRAM);
  Listener b(SOCK_DGRAM);
  Client client(a.server(), "udp", 6);
  std::atomic<bool> logging_on{true};
  std::thread logger([&] {
    for (int i = 0; i < 5000000 && logging_on.load(); ++i)
      Log(6, "six %d", i);
  });
  const uint8_t six = 6;
  const uint8_t three = 3;
  for (int i = 0; i < 60; ++i) {
    client.rs.Configure(b.server().c_str(), "udp", &three);
    client.rs.WaitConfigured();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    client.rs.Configure(a.server().c_str(), "udp", &six);
    client.rs.WaitConfigured();
  }
  logging_on.store(false);
  logger.join();
  int at_b = 0;
  while (!b.Receive(200).empty())
    ++at_b;
  EXPECT_EQ(at_b, 0);
}

TEST(RemoteSyslogTcp, NewlineFramedStreamIdleCloseAndServerClose) {
  Listener server(SOCK_STREAM);
  Client client(server.server(), "tcp", 6, /*idle_ms=*/300);
  Log(6, "first");
  Log(6, "second\n");
  const std::string stream = server.Receive(5000, 2);
  std::string both = stream;
  while (std::count(both.begin(), both.end(), '\n') < 2) {
    const std::string more = server.Receive(5000, 1);
    if (more.empty())
      break;
    both += more;
  }
  EXPECT_NE(both.find("[Updater]: first\n<70>"), std::string::npos) << both;
  EXPECT_NE(both.find("[Updater]: second\n"), std::string::npos);
  EXPECT_EQ(server.accepted(), 1);

  // Idle for longer than the idle time: the client closes, and the next line opens a new connection.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  Log(6, "after idle");
  EXPECT_NE(server.Receive(5000, 10).find("after idle"), std::string::npos);
  EXPECT_EQ(server.accepted(), 2);

  // The server closes: a later send fails locally and the client reconnects; the process survives SIGPIPE.
  server.DropConnection();
  std::string seen;
  for (int i = 0; i < 40 && seen.find("again") == std::string::npos; ++i) {
    Log(6, "again");
    seen += server.Receive(250, 1);
  }
  EXPECT_NE(seen.find("again"), std::string::npos);
  EXPECT_GE(server.accepted(), 3);
}

TEST(RemoteSyslogTcp, RefusedServerGivesOneConnectLinePerEntry) {
  int port;
  {
    Listener closed(SOCK_STREAM);
    port = closed.port();
  }  // nothing listens there now
  testing::internal::CaptureStdout();
  {
    Client client("127.0.0.1:" + std::to_string(port), "tcp", 6);
    Log(6, "one");
    Log(6, "two");
    Log(6, "three");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
  const std::string out = testing::internal::GetCapturedStdout();
  size_t lines = 0;
  for (size_t at = 0;
       (at = out.find("2.connect to 127.0.0.1 failed: Connection refused\n", at)) != std::string::npos; ++at)
    ++lines;
  EXPECT_EQ(lines, 3u) << out;
}

// Waits until the worker has taken every queued line (generous bound), so that what it does with them is done
// once the client has been destroyed (its destructor joins the worker).
void WaitTaken(const Client& client) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (client.rs.queued() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A port on the loopback where nothing listens (of the given socket type).
int ClosedPort(int type) {
  Listener closed(type);
  return closed.port();
}

// The texts the client writes, spelled out: the forwarded line on the wire, the connect failures on standard
// output and the local warning of a failed send. Each row produces its text the way the process does.
TEST(RemoteSyslogTexts, EachTextExactlyAsWritten) {
  setenv("TZ", "<+03>-3", 1);
  tzset();
  openlog("t", LOG_PERROR, LOG_USER);  // the local system log also on standard error
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int lookup = getaddrinfo("host.invalid", "514", &hints, &found);
  ASSERT_NE(lookup, 0) << "a name under .invalid must not resolve";
  const std::string lookupReason = gai_strerror(lookup);

  struct Case {
    const char* what;
    std::function<std::string()> produce;
    std::string expected;
  };
  const Case cases[] = {
      {"forwarded line (UDP datagram)",
       [] {
         Listener server(SOCK_DGRAM);
         Client client(server.server(), "udp", 6);
         Log(6, "Update is ok!");
         return server.Receive(5000);
       },
       "<70>2024-03-05T14:07:09+03:00 127.0.0.1 KT-5810_A1B2C3_0012AB34CD56 [Updater]: Update is ok!\n"},
      {"forwarded line (TCP stream)",
       [] {
         Listener server(SOCK_STREAM);
         Client client(server.server(), "tcp", 3);
         Log(2, "Update failed");
         return server.Receive(5000, 93);  // the whole expected line
       },
       "<66>2024-03-05T14:07:09+03:00 127.0.0.1 KT-5810_A1B2C3_0012AB34CD56 [Updater]: Update failed\n"},
      {"name lookup failed (standard output)",
       [] {
         testing::internal::CaptureStdout();
         {
           Client client("host.invalid:514", "udp", 6);
           Log(6, "one");
           WaitTaken(client);
         }
         return testing::internal::GetCapturedStdout();
       },
       "1.connect to host.invalid failed: " + lookupReason + "\n"},
      {"connect refused (standard output)",
       [] {
         const int port = ClosedPort(SOCK_STREAM);
         testing::internal::CaptureStdout();
         {
           Client client("127.0.0.1:" + std::to_string(port), "tcp", 6);
           Log(6, "one");
           WaitTaken(client);
         }
         return testing::internal::GetCapturedStdout();
       },
       "2.connect to 127.0.0.1 failed: Connection refused\n"},
      {"send failed (local system log)",
       [] {
         // The first datagram to a closed port goes out; the port-unreachable answer fails the next send.
         const int port = ClosedPort(SOCK_DGRAM);
         testing::internal::CaptureStderr();
         {
           Client client("127.0.0.1:" + std::to_string(port), "udp", 6);
           Log(6, "first");
           WaitTaken(client);
           std::this_thread::sleep_for(std::chrono::milliseconds(200));
           Log(6, "second");
           WaitTaken(client);
         }
         return testing::internal::GetCapturedStderr();
       },
       "t: [W] RemoteSyslog: error: Connection refused\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.produce(), c.expected) << c.what;
  if (found != nullptr)
    freeaddrinfo(found);
  closelog();
  unsetenv("TZ");
  tzset();
}

TEST(RemoteSyslog, StopWithoutInstanceAndLogAfterStopHaveNoEffect) {
  logging::StopRemoteSyslog();
  Log(6, "nothing to forward to");
  uint8_t level = 6;
  logging::StartRemoteSyslog("127.0.0.1:9", "udp", &level);
  logging::StartRemoteSyslog("other:1", "tcp", &level);  // a second start changes nothing
  logging::SetRemoteSyslogSource("id", kMac);
  logging::ReconfigureRemoteSyslog("127.0.0.1:9", "udp", &level);
  logging::StopRemoteSyslog();
  Log(6, "after stop");
  logging::StopRemoteSyslog();
}

}  // namespace

}  // namespace logging
