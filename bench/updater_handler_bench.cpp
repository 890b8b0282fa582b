// The chunk handler's cost per chunk on the calling (bus) thread, against the least any handler must do with
// a chunk: copy the message and compute zlib's crc32 over its 64 KiB of data, measured in the same run.
//
// The handler path is the whole of OnMessage for a chunk that is not the last: size and range checks, the
// wait for the previous flash worker, the copy handed to a new worker thread, the CRC-32 and the reply
// through the real bus client (the MQTT library is replaced by a recorder that records nothing here). The
// partition is left undefined, so the worker ends at once and no disk write or sync is measured: that work
// happens on the worker and overlaps the sender's next chunk. The ratio is printed after the table (goal: at
// most 1.3).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bus/bus_client.h"
#include "bus/topic_catalogue.h"
#include "tests/support/scoped_temp_dir.h"
#include "updater/testing/fake_mqtt.h"
#include "updater/updater_handler.h"
#include "util/byte_codec.h"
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

using zlib_reference::Crc32Fn;
inline Crc32Fn Zlib() {
  return zlib_reference::Crc32();
}

void BM_MemcpyPlusZlibCrc32(benchmark::State& state) {
  if (!Zlib())
    return state.SkipWithError("libz.so.1 not found");
  const auto& m = Chunk();
  std::vector<uint8_t> copy(kMessage);
  for (auto _ : state) {
    memcpy(copy.data(), m.data(), kMessage);
    benchmark::DoNotOptimize(copy.data());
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

BENCHMARK(BM_MemcpyPlusZlibCrc32)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HandlerChunk)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HandlerChunkBackToBack)->Repetitions(5)->ReportAggregatesOnly(true);

// Prints the ratio of the medians after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.aggregate_name == "median")
        median_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double base = median_["BM_MemcpyPlusZlibCrc32"];
    if (base <= 0)
      return;
    for (const char* name : {"BM_HandlerChunk", "BM_HandlerChunkBackToBack"}) {
      if (median_[name] > 0)
        printf("%s / (memcpy + zlib crc32) = %.2f (goal <= 1.30)\n", name, median_[name] / base);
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
