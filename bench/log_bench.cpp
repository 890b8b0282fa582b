// Cost of the remote half of a log statement on the calling thread.
//  - filtered: the level is above the configured maximum;
//  - forwarded_queue_full: the TCP server accepts nothing, so the worker hangs in its connect and the queue
//    stays full: every call formats and drops;
//  - forwarded: a UDP receiver on loopback counts the lines that actually arrive. Calls come in bursts that
//    fit the queue, each timed on its own, and the next burst waits (clock stopped) until the receiver has
//    had the last one, so the figures are per line sent, not per line dropped: the per-call median and p99,
//    with the lines sent and dropped as counters (goal: median under 2 us).
// BM_LogWorstCase makes 100,000 calls while a TCP server accepts nothing and configurations keep changing,
// and reports the longest single call (goal: under 1 ms).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"
#include "log/remote_syslog.h"

namespace {

const uint8_t kMac[6] = {0x00, 0x12, 0xAB, 0x34, 0xCD, 0x56};

int Bound(int type, int backlog, int* port) {
  const int fd = socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  if (type == SOCK_STREAM)
    listen(fd, backlog);
  return fd;
}

// A TCP server that never accepts: its backlog is filled by one idle client, so further connects hang.
struct DeafServer {
  DeafServer() {
    fd = Bound(SOCK_STREAM, 0, &port);
    filler = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~DeafServer() {
    close(filler);
    close(fd);
  }
  int fd;
  int filler;
  int port;
};

struct Installed {
  Installed(const std::string& server, const char* protocol, uint8_t level)
      : level_(level), rs(server.c_str(), protocol, &level_, Options()) {
    rs.SetSource("BENCH", kMac);
    rs.WaitConfigured();
    logging::ExchangeInstanceForTesting(&rs);
  }
  ~Installed() { logging::ExchangeInstanceForTesting(nullptr); }
  static logging::RemoteSyslog::Options Options() {
    logging::RemoteSyslog::Options o;
    o.interfaceName = "lo";
    return o;
  }
  uint8_t level_;
  logging::RemoteSyslog rs;
};

void BM_LogFiltered(benchmark::State& state) {
  int port;
  const int sink = Bound(SOCK_DGRAM, 0, &port);
  Installed client("127.0.0.1:" + std::to_string(port), "udp", 3);
  for (auto _ : state)
    logging::Log(LOG_INFO, "block %d written", 42);
  close(sink);
}
BENCHMARK(BM_LogFiltered);

void BM_LogForwardedQueueFull(benchmark::State& state) {
  DeafServer server;
  Installed client("127.0.0.1:" + std::to_string(server.port), "tcp", 6);
  for (int i = 0; i < 200; ++i)
    logging::Log(LOG_INFO, "fill %d", i);
  for (auto _ : state)
    logging::Log(LOG_INFO, "Updater::reflashBlock64k. block %d of %d written", 42, 227);
}
BENCHMARK(BM_LogForwardedQueueFull);

int64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Counts the datagrams that arrive on a loopback UDP socket, on a thread of its own.
class UdpCounter {
 public:
  UdpCounter() {
    fd_ = Bound(SOCK_DGRAM, 0, &port_);
    int big = 1 << 22;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    timeval tv{0, 100 * 1000};  // the receive loop looks at `stop_` at least every 100 ms
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    thread_ = std::thread([this] {
      char buf[2048];
      while (!stop_.load()) {
        if (recv(fd_, buf, sizeof buf, 0) > 0)
          received_.fetch_add(1);
      }
    });
  }
  ~UdpCounter() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  int Port() const { return port_; }
  uint64_t Received() const { return received_.load(); }
  // Waits up to `ms` for the count to reach `n`; true when it did.
  bool WaitFor(uint64_t n, int ms) const {
    const int64_t deadline = NowNs() + int64_t{ms} * 1000000;
    while (received_.load() < n) {
      if (NowNs() > deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
  }

 private:
  int fd_;
  int port_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> received_{0};
  std::thread thread_;
};

void BM_LogForwarded(benchmark::State& state) {
  constexpr int kBurst = 32;  // well inside the queue's 100 entries
  UdpCounter receiver;
  Installed client("127.0.0.1:" + std::to_string(receiver.Port()), "udp", 6);
  // One line first: the worker's socket is open before anything is timed.
  logging::Log(LOG_INFO, "warm-up");
  if (!receiver.WaitFor(1, 5000))
    return state.SkipWithError("the receiver got no line within 5 s");
  const uint64_t before = receiver.Received();
  uint64_t calls = 0;
  std::vector<int64_t> samples;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kBurst; ++i) {
      const int64_t t0 = NowNs();
      logging::Log(LOG_INFO, "Updater::reflashBlock64k. block %d of %d written", i, 227);
      samples.push_back(NowNs() - t0);
    }
    calls += kBurst;
    // A line that is not there within 1 s was dropped; the next burst starts either way.
    receiver.WaitFor(before + calls, 1000);
    state.ResumeTiming();
  }
  const uint64_t sent = receiver.Received() - before;
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) {
    state.counters["median_ns"] = static_cast<double>(samples[samples.size() / 2]);
    state.counters["p99_ns"] = static_cast<double>(samples[samples.size() * 99 / 100]);
  }
  state.counters["sent"] = static_cast<double>(sent);
  state.counters["dropped"] = static_cast<double>(calls - std::min(calls, sent));
}
// The calls are timed one by one (the benchmark's own clock stays paused): its time column means nothing.
BENCHMARK(BM_LogForwarded)->Iterations(2000);

void BM_LogWorstCase(benchmark::State& state) {
  DeafServer server;
  const std::string target = "127.0.0.1:" + std::to_string(server.port);
  for (auto _ : state) {
    Installed client(target, "tcp", 6);
    std::atomic<bool> done{false};
    std::thread reconfigurer([&] {
      uint8_t level = 6;
      for (int i = 0; !done.load(); ++i) {
        client.rs.Configure(target.c_str(), i % 2 ? "tcp" : "udp", &level);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    int64_t worst = 0;
    std::vector<int64_t> samples;
    samples.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
      const int64_t t0 = NowNs();
      logging::Log(LOG_INFO, "call %d of the worst case run", i);
      const int64_t dt = NowNs() - t0;
      samples.push_back(dt);
      worst = std::max(worst, dt);
    }
    done = true;
    reconfigurer.join();
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    state.counters["max_call_us"] = static_cast<double>(worst) / 1000.0;
    state.counters["median_call_ns"] = static_cast<double>(samples[samples.size() / 2]);
  }
}
BENCHMARK(BM_LogWorstCase)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
