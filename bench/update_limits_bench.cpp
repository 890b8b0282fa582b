// The two limits of a whole firmware update, measured inside a devbox (bench/update.sh runs it there):
//
//   StorageLimit    the 227 blocks of an update written into the box's fallback partition by the real
//                   partition writer (open, seek, write, close, sync per block, and its log line on standard
//                   error, as the updater's), without the bus;
//   StorageTail     what the last chunk adds after its block, as its worker does it: block 0 read back with
//                   its sequence number raised and rewritten (write and sync), then the whole partition read
//                   back through the CRC-64. Part of a whole update, in neither limit;
//   TransportLimit  227 request-reply round trips of 65544-byte messages with 4-byte replies through the
//                   box's broker, without writing. The two ends use accounts other than the updater's and
//                   topics it does not subscribe, so a running updater is not disturbed.
//
// An update overlaps the transfer of block n+1 with the writing of block n, so its time should approach the
// larger of the two.

#include <benchmark/benchmark.h>
#include <syslog.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "bus/local_accounts.h"
#include "platform/mqtt_client.h"
#include "tools/common/bus_session.h"
#include "updater/updater.h"
#include "util/crc32.h"

namespace {

constexpr uint32_t kBlocks = updater::Updater::kPartitionSize / updater::Updater::kBlockSize;
constexpr size_t kMessageSize = 65544;
constexpr const char* kRequestTopic = "device/bench/request";
constexpr const char* kReplyTopic = "device/bench/reply";

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return v;
}

void StorageLimit(benchmark::State& state) {
  // The writer's log lines go where the updater's go in a box: to standard error (a file in the box folder,
  // which each block's sync then flushes too).
  openlog("Updater", LOG_PERROR, LOG_USER);
  updater::Updater writer;
  if (std::strlen(writer.FallbackPath()) < 3) {
    state.SkipWithError("no fallback partition on the kernel command line (run inside a devbox)");
    return;
  }
  std::vector<uint8_t> image = Pattern(updater::Updater::kPartitionSize, 7);
  for (auto _ : state) {
    for (uint32_t b = 0; b < kBlocks; ++b) {
      if (!writer.reflashBlock64k(image.data() + size_t{b} * updater::Updater::kBlockSize, b)) {
        state.SkipWithError("a block could not be written");
        return;
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * updater::Updater::kPartitionSize);
}

void StorageTail(benchmark::State& state) {
  openlog("Updater", LOG_PERROR, LOG_USER);
  updater::Updater writer;
  if (std::strlen(writer.FallbackPath()) < 3) {
    state.SkipWithError("no fallback partition on the kernel command line (run inside a devbox)");
    return;
  }
  for (auto _ : state) {
    if (!writer.finalizeUpdate()) {
      state.SkipWithError("the sequence number could not be raised");
      return;
    }
    // The partition holds StorageLimit's blocks, not an image: the check fails, after reading it all.
    benchmark::DoNotOptimize(writer.verifyPartition());
  }
}

// One end of the round trips: a connection that counts what arrives; the replier answers each request with
// the CRC-32 of its data, as the chunk handler does.
enum class Role { kRequester, kReplier };

class End {
 public:
  explicit End(Role role) : role_(role) {}

  bool Open(const char* account, const char* topic) {
    const auto timeout = std::chrono::seconds(10);
    return session_.Open(account, timeout) == tools::BusSession::OpenResult::kConnected &&
           session_.Subscribe({topic}, timeout) == tools::BusSession::SubscribeResult::kConfirmed;
  }
  void Close() { session_.Close(); }

  // Sends a request and waits up to 10 s for the reply that it brings.
  bool RoundTrip(const std::vector<uint8_t>& message) {
    std::unique_lock<std::mutex> g(session_.Mutex());
    const uint64_t before = replies_;
    g.unlock();
    platform::MqttPublishRaw(session_.Descriptor(), 0, 0, kRequestTopic, message.data(), kMessageSize);
    g.lock();
    return session_.Changed().wait_for(g, std::chrono::seconds(10), [&] { return replies_ > before; });
  }

 private:
  void Receive(const platform::MqttMessage& m) {
    if (role_ == Role::kReplier) {
      uint8_t reply[4];
      uint32_t crc = crc32(0, static_cast<const unsigned char*>(m.payload) + 8, 65536);
      for (int k = 0; k < 4; ++k)
        reply[k] = static_cast<uint8_t>(crc >> (8 * k));
      platform::MqttPublishRaw(session_.Descriptor(), 0, 0, kReplyTopic, reply, 4);
      return;
    }
    ++replies_;
  }

  const Role role_;
  uint64_t replies_ = 0;  // guarded by the session's mutex
  tools::BusSession session_{[this](const platform::MqttMessage& m) { Receive(m); }};
};

void TransportLimit(benchmark::State& state) {
  End requester(Role::kRequester), replier(Role::kReplier);
  if (!replier.Open(bus::account::kPanelApp.name, kRequestTopic) ||
      !requester.Open(bus::account::kPanelApi.name, kReplyTopic)) {
    replier.Close();
    requester.Close();
    state.SkipWithError("cannot connect to the broker on localhost:1883 (run inside a devbox)");
    return;
  }
  std::vector<uint8_t> message = Pattern(kMessageSize, 11);
  bool ok = true;
  for (auto _ : state) {
    for (uint32_t b = 0; b < kBlocks && ok; ++b)
      ok = requester.RoundTrip(message);
  }
  requester.Close();
  replier.Close();
  if (!ok)
    state.SkipWithError("a reply did not come within 10 s");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlocks * kMessageSize);
}

BENCHMARK(StorageLimit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(StorageTail)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(TransportLimit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
