// A 65544-byte chunk published and received back through a real local broker: the bus client (binding,
// registry, dispatch) against a bare libmosquitto client with the library's own threaded loop, in the same
// run and the same broker. Runs in the private bus of the tests (tests/support/bus_box.h): needs root for the
// namespaces.
//
//   bus_roundtrip_bench [benchmark flags]

#include <benchmark/benchmark.h>
#include <mosquitto.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bus/bus_client.h"
#include "bus/local_accounts.h"
#include "bus/topic_catalogue.h"
#include "bus/topic_handler.h"
#include "platform/mqtt_client.h"
#include "tests/support/bus_box.h"

namespace {

constexpr int kChunkSize = 65544;
constexpr auto kWait = std::chrono::milliseconds(10000);
constexpr auto kWarmUpStep = std::chrono::milliseconds(20);  // a chunk sent before the subscription is lost
constexpr auto kSettle = std::chrono::milliseconds(100);     // warm-up chunks still on their way arrive

// Counts arrivals; the benchmark waits for the next one.
struct Arrivals {
  std::mutex lock;
  std::condition_variable changed;
  long count = 0;

  void Add() {
    std::lock_guard<std::mutex> guard(lock);
    ++count;
    changed.notify_all();
  }
  bool WaitBeyond(long seen, std::chrono::milliseconds limit = kWait) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, limit, [&] { return count > seen; });
  }
  long Now() {
    std::lock_guard<std::mutex> guard(lock);
    return count;
  }
};

std::vector<uint8_t> Chunk() {
  std::vector<uint8_t> chunk(kChunkSize);
  for (size_t i = 0; i < chunk.size(); ++i)
    chunk[i] = static_cast<uint8_t>(i * 131 + 17);
  return chunk;
}

class ResponseHandler : public bus::TopicHandler {
 public:
  explicit ResponseHandler(Arrivals* arrivals) : arrivals_(arrivals) {
    topics_.insert(bus::topic::kUpdaterCameraChunkResponse);
  }
  bool OnMessage(const char*, const uint8_t*, int32_t length) override {
    if (length == kChunkSize)
      arrivals_->Add();
    return true;
  }

 private:
  Arrivals* arrivals_;
};

void BM_BusClientRoundTrip(benchmark::State& state) {
  Arrivals arrivals;
  ResponseHandler handler(&arrivals);
  bus::BusClient client;
  client.AddHandler(&handler);
  client.Connect(bus::account::kUpdater.name);
  std::vector<uint8_t> chunk = Chunk();
  // Until the subscription is in force.
  long seen = arrivals.Now();
  for (int i = 0; i < 500; ++i) {
    client.PublishRaw(bus::topic::kUpdaterCameraChunkResponse, chunk.data(), kChunkSize);
    if (arrivals.WaitBeyond(seen, kWarmUpStep))
      break;
  }
  std::this_thread::sleep_for(kSettle);
  for (auto _ : state) {
    seen = arrivals.Now();
    client.PublishRaw(bus::topic::kUpdaterCameraChunkResponse, chunk.data(), kChunkSize);
    if (!arrivals.WaitBeyond(seen)) {
      state.SkipWithError("the chunk did not come back");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kChunkSize);
  client.RemoveHandler(&handler);
}
BENCHMARK(BM_BusClientRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void OnBareMessage(mosquitto*, void* arrivals, const mosquitto_message* message) {
  if (message->payloadlen == kChunkSize)
    static_cast<Arrivals*>(arrivals)->Add();
}

void OnBareConnect(mosquitto* mosq, void*, int rc) {
  if (rc == 0)
    mosquitto_subscribe(mosq, nullptr, bus::topic::kUpdaterCameraChunkResponse, 0);
}

void BM_BareMosquittoRoundTrip(benchmark::State& state) {
  Arrivals arrivals;
  char user[platform::kMqttCredentialSize] = {};
  char password[platform::kMqttCredentialSize] = {};
  if (platform::BuildMqttLocalAccountCredentials(bus::account::kUpdater.name, bus::account::kSuffix, user,
                                                 password) == 0) {
    state.SkipWithError("no login");
    return;
  }
  mosquitto_lib_init();
  mosquitto* mosq = mosquitto_new("bare-bench", true, &arrivals);
  mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_username_pw_set(mosq, user, password);
  mosquitto_connect_callback_set(mosq, OnBareConnect);
  mosquitto_message_callback_set(mosq, OnBareMessage);
  if (mosquitto_connect(mosq, bus::kBusHost, bus::kBusPort, 120) != MOSQ_ERR_SUCCESS ||
      mosquitto_loop_start(mosq) != 0) {
    state.SkipWithError("no bare connection");
    mosquitto_destroy(mosq);
    return;
  }
  std::vector<uint8_t> chunk = Chunk();
  long seen = arrivals.Now();
  for (int i = 0; i < 500; ++i) {
    mosquitto_publish(mosq, nullptr, bus::topic::kUpdaterCameraChunkResponse, kChunkSize, chunk.data(), 0,
                      false);
    if (arrivals.WaitBeyond(seen, kWarmUpStep))
      break;
  }
  std::this_thread::sleep_for(kSettle);
  for (auto _ : state) {
    seen = arrivals.Now();
    mosquitto_publish(mosq, nullptr, bus::topic::kUpdaterCameraChunkResponse, kChunkSize, chunk.data(), 0,
                      false);
    if (!arrivals.WaitBeyond(seen)) {
      state.SkipWithError("the chunk did not come back");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kChunkSize);
  mosquitto_disconnect(mosq);
  mosquitto_loop_stop(mosq, false);
  mosquitto_destroy(mosq);
}
BENCHMARK(BM_BareMosquittoRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const std::string& reason = bus_box::Enter();
  if (!reason.empty()) {
    std::fprintf(stderr, "bus_roundtrip_bench: SKIPPED, no private bus: %s\n", reason.c_str());
    return 0;
  }
  bus_box::Broker broker;
  if (std::string error = broker.Start(); !error.empty()) {
    std::fprintf(stderr, "bus_roundtrip_bench: no broker: %s\n", error.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
