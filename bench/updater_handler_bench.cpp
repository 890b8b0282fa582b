// The chunk handler's cost per chunk on the calling (bus) thread, against the least any handler must do with
// a chunk: copy the message and compute the CRC-32 of its 64 KiB of data with the same crc32 (and so the same
// kernel) that the handler calls, measured in the same run. memcpy plus zlib's crc32 is measured beside it
// for information: it tells the kernel's gain apart from the handler's overhead.
//
// The handler path is the whole of OnMessage for a chunk that is not the last: size and range checks, the
// copy into the flash worker's free buffer, the CRC-32, the hand-over and the reply through the real bus
// client (the MQTT library is replaced by a recorder, which records nothing). The partition is a file in
// /dev/shm (in the temporary folder where that cannot be used), so the worker really writes each block, as on the panel, but no medium's time is measured: that
// work happens on the worker and overlaps the sender's next chunk. The local log goes to a pipe, where the
// worker's "burn offset" line tells that its block is written (syslog writes it there before it tries the
// system log's socket, about 12 us when the machine has none: the settled cases allow for that). The ratios are printed after the table (goal:
// at most 1.3 against memcpy + crc32, with the worker idle: BM_HandlerChunk).
//
//   BM_HandlerChunk            worker idle: each chunk comes when the worker has written the previous one and
//                              waits for the next, within its spin window, as chunks come during an update;
//   BM_HandlerChunkParked      worker parked: each chunk comes a millisecond after that, so the hand-over
//                              wakes the worker through its condition variable (the first chunk after a pause);
//   BM_HandlerChunkBackToBack  chunks back to back: the time includes waiting for the worker.
//
// Every case is timed by hand around the measured call alone (steady_clock, UseManualTime): the harness's own
// pause and resume read the thread's processor clock, a system call of about a microsecond each, inside the
// time they bound.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bus/bus_client.h"
#include "bus/topic_catalogue.h"
#include "tests/support/scoped_temp_dir.h"
#include "updater/image/geometry.h"
#include "updater/testing/fake_mqtt.h"
#include "updater/updater_config.h"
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

using Clock = std::chrono::steady_clock;

// Times `body` alone as the iteration's time.
template <typename Body>
void TimeIteration(benchmark::State& state, Body body) {
  const auto start = Clock::now();
  body();
  state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
}

using zlib_reference::Crc32Fn;
inline Crc32Fn Zlib() {
  return zlib_reference::Crc32();
}

// The baseline: copy the message, sum its data with `sum`.
template <typename Sum>
void MemcpyPlus(benchmark::State& state, Sum sum) {
  const auto& m = Chunk();
  std::vector<uint8_t> room;
  uint8_t* const copy = CopyDestination(room, m.data());
  for (auto _ : state) {
    TimeIteration(state, [&] {
      memcpy(copy, m.data(), kMessage);
      benchmark::DoNotOptimize(copy);
      benchmark::DoNotOptimize(sum(0, m.data() + 8, 65536));
    });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessage));
}

void BM_MemcpyPlusCrc32(benchmark::State& state) {
  MemcpyPlus(state, crc32);
}

void BM_MemcpyPlusZlibCrc32(benchmark::State& state) {
  if (!Zlib())
    return state.SkipWithError("libz.so.1 not found");
  MemcpyPlus(state, Zlib());
}

// How each chunk follows the previous one.
enum class Pace {
  kSettled,    // when the worker has written the previous one
  kParked,     // a millisecond after that, when the worker has parked
  kBackToBack  // at once: the time includes waiting for the worker
};

// The local log on a pipe for the life of the object: syslog echoes each line there (LOG_PERROR).
class LogPipe {
 public:
  LogPipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
      return;
    read_ = ends[0];
    saved_ = dup(STDERR_FILENO);
    dup2(ends[1], STDERR_FILENO);
    close(ends[1]);
    fcntl(read_, F_SETFL, fcntl(read_, F_GETFL) | O_NONBLOCK);
    openlog("updbench", LOG_PERROR, LOG_USER);
  }
  ~LogPipe() {
    closelog();
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
    if (read_ >= 0)
      close(read_);
  }
  bool Valid() const { return read_ >= 0; }
  // Polls (without parking, so without a wake-up's delay) until a line holding `text` has come; false when
  // the pipe ends first.
  bool WaitFor(std::string_view text) {
    for (;;) {
      const size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        const bool found = std::string_view(pending_).substr(0, end).find(text) != std::string_view::npos;
        pending_.erase(0, end + 1);
        if (found)
          return true;
        continue;
      }
      char buffer[4096];
      const ssize_t n = read(read_, buffer, sizeof buffer);
      if (n == 0 || (n < 0 && errno != EAGAIN))
        return false;
      if (n > 0)
        pending_.append(buffer, static_cast<size_t>(n));
    }
  }
  // Empties the pipe without waiting.
  void Drain() {
    char buffer[65536];
    while (read(read_, buffer, sizeof buffer) > 0) {
    }
    pending_.clear();
  }

 private:
  int read_ = -1;
  int saved_ = -1;
  std::string pending_;
};

void HandlerChunk(benchmark::State& state, Pace pace) {
  testsupport::ScopedTempDir dir("updbench.");
  if (!dir.Valid())
    return state.SkipWithError("no temporary folder");
  // The fallback partition in memory, so the worker writes and syncs each block without a medium's delay;
  // in the temporary folder where /dev/shm cannot be used.
  std::string partition = "/dev/shm/updbench-partition.XXXXXX";
  int fd = mkstemp(partition.data());
  if (fd < 0) {
    partition = dir.Join("partition");
    fd = open(partition.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  if (fd < 0 || ftruncate(fd, image::kPartitionSize) != 0) {
    if (fd >= 0) {
      close(fd);
      unlink(partition.c_str());
    }
    return state.SkipWithError("cannot make a partition file");
  }
  close(fd);
  // The running partition is a file of its own: the writer refuses a fallback that is the running partition.
  const std::string header = dir.Join("header");
  std::ofstream(header, std::ios::binary) << std::string(image::kBlockSize, '\0');
  const std::string cmdline = dir.Join("cmdline");
  std::ofstream(cmdline) << "console=ttyS0 header=" << header << " fallback=" << partition << " quiet\n";
  fakemqtt::SetRecording(fakemqtt::Recording::kOff);
  {
    LogPipe log;
    if (!log.Valid()) {
      unlink(partition.c_str());
      return state.SkipWithError("no pipe for the log");
    }
    bus::BusClient bus;
    const updater::UpdaterConfig config{.cmdlinePath = cmdline,
                                        .imageKeysPath = dir.Join("image-keys"),
                                        .rollbackFloorPath = dir.Join("rollback-floor"),
                                        .busCredentialDir = dir.Join("bus")};
    updater::UpdaterHandler handler(&bus, nullptr, config);
    const auto& m = Chunk();
    for (auto _ : state) {
      TimeIteration(state, [&] {
        benchmark::DoNotOptimize(handler.OnMessage(bus::topic::kUpdaterCameraChunkPut, m.data(), kMessage));
      });
      if (pace == Pace::kBackToBack) {
        log.Drain();
        continue;
      }
      if (!log.WaitFor("burn offset")) {
        state.SkipWithError("the worker's log line did not come");
        break;
      }
      // The rest of the worker's log statement and its way back to the hand-over, well inside its spin window.
      for (const auto end = Clock::now() + std::chrono::microseconds(25); Clock::now() < end;) {
      }
      if (pace == Pace::kParked)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessage));
  }
  fakemqtt::SetRecording(fakemqtt::Recording::kOn);
  fakemqtt::Take();
  unlink(partition.c_str());
}

void BM_HandlerChunk(benchmark::State& state) {
  HandlerChunk(state, Pace::kSettled);
}
void BM_HandlerChunkParked(benchmark::State& state) {
  HandlerChunk(state, Pace::kParked);
}
void BM_HandlerChunkBackToBack(benchmark::State& state) {
  HandlerChunk(state, Pace::kBackToBack);
}

BENCHMARK(BM_MemcpyPlusCrc32)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MemcpyPlusZlibCrc32)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);
// Fixed counts: the time between chunks is not measured, and a parked worker needs a millisecond per chunk.
BENCHMARK(BM_HandlerChunk)->UseManualTime()->Iterations(20000)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HandlerChunkParked)
    ->UseManualTime()
    ->Iterations(1000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_HandlerChunkBackToBack)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);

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
    for (const char* name : {"BM_HandlerChunk", "BM_HandlerChunkParked", "BM_HandlerChunkBackToBack"}) {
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
