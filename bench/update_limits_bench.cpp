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
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "bus/local_accounts.h"
#include "platform/mqtt_client.h"
#include "updater/updater.h"
#include "util/crc32.h"

namespace {

constexpr uint32_t kBlocks = Updater::kPartitionSize / Updater::kBlockSize;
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
  Updater writer;
  if (std::strlen(writer.FallbackPath()) < 3) {
    state.SkipWithError("no fallback partition on the kernel command line (run inside a devbox)");
    return;
  }
  std::vector<uint8_t> image = Pattern(Updater::kPartitionSize, 7);
  for (auto _ : state) {
    for (uint32_t b = 0; b < kBlocks; ++b) {
      if (!writer.reflashBlock64k(image.data() + size_t{b} * Updater::kBlockSize, b)) {
        state.SkipWithError("a block could not be written");
        return;
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * Updater::kPartitionSize);
}

void StorageTail(benchmark::State& state) {
  openlog("Updater", LOG_PERROR, LOG_USER);
  Updater writer;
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
struct End {
  MqttClientDescriptor descriptor;
  bool replier = false;
  std::mutex lock;
  std::condition_variable changed;
  bool connected = false, failed = false;
  int subscribed = 0;
  uint64_t replies = 0;
};

End* Of(MqttClientDescriptor* d) {
  return static_cast<End*>(d->owner);
}

void Connected(MqttClientDescriptor* d, int) {
  std::lock_guard<std::mutex> g(Of(d)->lock);
  Of(d)->connected = true;
  Of(d)->changed.notify_all();
}
void Failed(MqttClientDescriptor* d, int) {
  std::lock_guard<std::mutex> g(Of(d)->lock);
  Of(d)->failed = true;
  Of(d)->changed.notify_all();
}
void Subscribed(MqttClientDescriptor* d, int) {
  std::lock_guard<std::mutex> g(Of(d)->lock);
  ++Of(d)->subscribed;
  Of(d)->changed.notify_all();
}
void Message(MqttClientDescriptor* d, const MqttMessage* m) {
  End* e = Of(d);
  if (e->replier) {
    uint8_t reply[4];
    uint32_t crc = crc32(0, static_cast<const unsigned char*>(m->payload) + 8, 65536);
    for (int k = 0; k < 4; ++k)
      reply[k] = static_cast<uint8_t>(crc >> (8 * k));
    MqttPublishRaw(d, 0, 0, kReplyTopic, reply, 4);
    return;
  }
  std::lock_guard<std::mutex> g(e->lock);
  ++e->replies;
  e->changed.notify_all();
}

bool Open(End& e, const char* account, const char* topic) {
  char user[kMqttCredentialSize] = {}, password[kMqttCredentialSize] = {};
  if (!BuildMqttLocalAccountCredentials(account, account::kSuffix, user, password))
    return false;
  e.descriptor.owner = &e;
  if (!InitMqttClient(&e.descriptor, "localhost", 1883, account, user, password, nullptr, nullptr, Connected,
                      Failed, Subscribed, nullptr, Message)) {
    return false;
  }
  std::unique_lock<std::mutex> g(e.lock);
  if (!e.changed.wait_for(g, std::chrono::seconds(10), [&] { return e.connected || e.failed; }) ||
      !e.connected) {
    return false;
  }
  g.unlock();
  const char* topics[] = {topic};
  MqttSubscribe(&e.descriptor, 0, 1, topics);
  g.lock();
  return e.changed.wait_for(g, std::chrono::seconds(10), [&] { return e.subscribed > 0; });
}

void TransportLimit(benchmark::State& state) {
  End requester, replier;
  replier.replier = true;
  if (!Open(replier, account::kPanelApp.name, kRequestTopic) ||
      !Open(requester, account::kPanelApi.name, kReplyTopic)) {
    CloseMqttClient(&replier.descriptor);
    CloseMqttClient(&requester.descriptor);
    state.SkipWithError("cannot connect to the broker on localhost:1883 (run inside a devbox)");
    return;
  }
  std::vector<uint8_t> message = Pattern(kMessageSize, 11);
  bool ok = true;
  for (auto _ : state) {
    for (uint32_t b = 0; b < kBlocks && ok; ++b) {
      std::unique_lock<std::mutex> g(requester.lock);
      uint64_t before = requester.replies;
      g.unlock();
      MqttPublishRaw(&requester.descriptor, 0, 0, kRequestTopic, message.data(), kMessageSize);
      g.lock();
      ok =
          requester.changed.wait_for(g, std::chrono::seconds(10), [&] { return requester.replies > before; });
    }
  }
  CloseMqttClient(&requester.descriptor);
  CloseMqttClient(&replier.descriptor);
  if (!ok)
    state.SkipWithError("a reply did not come within 10 s");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlocks * kMessageSize);
}

BENCHMARK(StorageLimit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(StorageTail)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(TransportLimit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
