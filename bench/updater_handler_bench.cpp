// The chunk handler's cost per chunk on the calling (bus) thread, against the least any handler must do with
// a chunk: copy the message and compute the CRC-32 of its 64 KiB of data with the same crc32 (and so the same
// kernel) that the handler calls, measured in the same run. memcpy plus zlib's crc32 is measured beside it
// for information: it tells the kernel's gain apart from the handler's overhead.
//
// The handler path is the whole of OnMessage for a chunk that is not the last: size and range checks, the
// copy into the flash worker's free buffer, the CRC-32, the hand-over (with the worker idle, its wake-up
// through a condition variable) and the reply through the real bus client (the MQTT library is replaced by a
// recorder; it records the 4-byte reply in BM_HandlerChunk, about 0.2 us, and nothing back to back). The
// partition is left undefined, so the worker's write fails at once and no disk write or sync is measured:
// that work happens on the worker and overlaps the sender's next chunk. The ratios are printed after the
// table (goal: at most 1.3 against memcpy + crc32, with the worker idle: BM_HandlerChunk).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bus/bus_client.h"
#include "bus/topic_catalogue.h"
#include "tests/support/scoped_temp_dir.h"
#include "updater/testing/fake_mqtt.h"
#include "updater/updater_handler.h"
#include "util/byte_codec.h"
#include "util/crc32.h"
#include "util/testing/zlib_reference.h"

namespace {

constexpr size_t kMessage = 65544;

const std::vector<uint8_t>& Chunk() {
  static const std::vector<uint8_t> m = [] {
    std::mt19937 rng(1);
    std::vector<uint8_t> v(kMessage);
    for (auto& b : v)
      b = static_cast<uint8_t>(rng());
    util::WriteU32Le(v, 0, 5u << 8);  // block 5, not the last
    util::WriteU32Le(v, 4, 65536);
    return v;
  }();
  return m;
}

// The baselines' copy destination: `kMessage` bytes inside `room`, placed half a page away from `source`
// modulo 4096. A destination a few bytes past a multiple of 4096 from its source makes the processor take
// stores for overlapping loads (4K aliasing) and slows memcpy more than tenfold; the handler's own copy, a
// fresh allocation, mostly misses that, so a baseline that hits it flatters the handler.
uint8_t* CopyDestination(std::vector<uint8_t>& room, const uint8_t* source) {
  room.resize(kMessage + 4096);
  const auto distance = reinterpret_cast<uintptr_t>(room.data()) - reinterpret_cast<uintptr_t>(source);
  return room.data() + ((2048 - distance % 4096) + 4096) % 4096;
}

using zlib_reference::Crc32Fn;
inline Crc32Fn Zlib() {
  return zlib_reference::Crc32();
}

void BM_MemcpyPlusCrc32(benchmark::State& state) {
  const auto& m = Chunk();
  std::vector<uint8_t> room;
  uint8_t* const copy = CopyDestination(room, m.data());
  for (auto _ : state) {
    memcpy(copy, m.data(), kMessage);
    benchmark::DoNotOptimize(copy);
    benchmark::DoNotOptimize(crc32(0, m.data() + 8, 65536));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessage));
}

void BM_MemcpyPlusZlibCrc32(benchmark::State& state) {
  if (!Zlib())
    return state.SkipWithError("libz.so.1 not found");
  const auto& m = Chunk();
  std::vector<uint8_t> room;
  uint8_t* const copy = CopyDestination(room, m.data());
  for (auto _ : state) {
    memcpy(copy, m.data(), kMessage);
    benchmark::DoNotOptimize(copy);
    benchmark::DoNotOptimize(Zlib()(0, m.data() + 8, 65536));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessage));
}

// `settle`: after each chunk, with the clock paused, wait until the worker has finished (it publishes its
// error), so the next chunk's wait for it costs only the reaping of an ended thread. Without it, chunks
// follow back to back and the time includes waiting for the worker.
void HandlerChunk(benchmark::State& state, bool settle) {
  testsupport::ScopedTempDir dir("updbench.");
  if (!dir.Valid())
    return state.SkipWithError("no temporary folder");
  const std::string cmdline = dir.Join("cmdline");
  std::ofstream(cmdline) << "console=ttyS0 quiet\n";  // no fallback partition: the worker fails at once
  fakemqtt::SetRecording(settle ? fakemqtt::Recording::kOn : fakemqtt::Recording::kOff);
  {
    bus::BusClient bus;
    updater::UpdaterHandler handler(&bus, nullptr, cmdline.c_str());
    const auto& m = Chunk();
    for (auto _ : state) {
      benchmark::DoNotOptimize(handler.OnMessage(bus::topic::kUpdaterCameraChunkPut, m.data(), kMessage));
      if (settle) {
        state.PauseTiming();
        fakemqtt::TakeAfter(bus::topic::kUpdaterCameraStatus);
        state.ResumeTiming();
      }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessage));
  }
  fakemqtt::SetRecording(fakemqtt::Recording::kOn);
  fakemqtt::Take();
}

void BM_HandlerChunk(benchmark::State& state) {
  HandlerChunk(state, true);
}
void BM_HandlerChunkBackToBack(benchmark::State& state) {
  HandlerChunk(state, false);
}

BENCHMARK(BM_MemcpyPlusCrc32)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MemcpyPlusZlibCrc32)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HandlerChunk)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HandlerChunkBackToBack)->Repetitions(5)->ReportAggregatesOnly(true);

// Prints the ratio of the medians after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.aggregate_name == "median")
        median_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double base = median_["BM_MemcpyPlusCrc32"];
    const double zlib = median_["BM_MemcpyPlusZlibCrc32"];
    for (const char* name : {"BM_HandlerChunk", "BM_HandlerChunkBackToBack"}) {
      if (median_[name] <= 0)
        continue;
      if (base > 0) {
        printf("%s / (memcpy + crc32) = %.2f%s\n", name, median_[name] / base,
               std::string_view(name) == "BM_HandlerChunk" ? " (goal <= 1.30)" : "");
      }
      if (zlib > 0)
        printf("%s / (memcpy + zlib crc32) = %.2f (for information)\n", name, median_[name] / zlib);
    }
  }

 private:
  std::map<std::string, double> median_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
