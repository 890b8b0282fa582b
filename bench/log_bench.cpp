// Cost of the remote half of a log statement on the calling thread.
//  - filtered: the level is above the configured maximum;
//  - forwarded_queue_full: the TCP server accepts nothing, so the worker hangs in its connect and the queue
//    stays full: every call formats and drops;
//  - forwarded_reachable: a UDP listener on loopback takes every line.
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

void BM_LogForwardedReachable(benchmark::State& state) {
  int port;
  const int sink = Bound(SOCK_DGRAM, 0, &port);
  int big = 1 << 22;
  setsockopt(sink, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  Installed client("127.0.0.1:" + std::to_string(port), "udp", 6);
  for (auto _ : state)
    logging::Log(LOG_INFO, "Updater::reflashBlock64k. block %d of %d written", 42, 227);
  close(sink);
}
BENCHMARK(BM_LogForwardedReachable);

int64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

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
