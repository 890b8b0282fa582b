// Checksum speed on 64 KiB buffers (the chunk size): crc32 against the system zlib's crc32, and the CRC-64
// against the plain byte-wise table loop, each kernel of this processor on its own. The ratios are printed
// after the table:
//   crc32 vs zlib      = zlib time / crc32 time          (goal >= 1, stretch >= 3)
//   CRC-64 vs byte-wise = byte-wise time / Crc64Update time (goal >= 3)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "util/crc32.h"
#include "util/crc64.h"
#include "util/crc_kernels.h"
#include "util/testing/zlib_reference.h"

namespace {

using util::internal::Kernel;
constexpr size_t kSize = 64 * 1024;

const std::vector<uint8_t>& Buffer() {
  static const std::vector<uint8_t> buf = [] {
    std::mt19937 rng(1);
    std::vector<uint8_t> v(kSize);
    for (auto& b : v)
      b = static_cast<uint8_t>(rng());
    return v;
  }();
  return buf;
}

using zlib_reference::Crc32Fn;
inline Crc32Fn Zlib() {
  return zlib_reference::Crc32();
}

void BM_ZlibCrc32(benchmark::State& state) {
  if (!Zlib())
    return state.SkipWithError("libz.so.1 not found");
  const auto& buf = Buffer();
  for (auto _ : state)
    benchmark::DoNotOptimize(Zlib()(0, buf.data(), kSize));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_Crc32(benchmark::State& state, Kernel kernel) {
  if (!util::internal::SelectCrc32(kernel))
    return state.SkipWithError("kernel not supported here");
  const auto& buf = Buffer();
  for (auto _ : state)
    benchmark::DoNotOptimize(crc32(0, buf.data(), kSize));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
  util::internal::SelectCrc32(Kernel::kBest);
}

void BM_Crc64ByteWise(benchmark::State& state) {
  const auto& buf = Buffer();
  for (auto _ : state)
    benchmark::DoNotOptimize(util::internal::Crc64ByteWise(0, buf.data(), kSize));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_Crc64(benchmark::State& state, Kernel kernel) {
  if (!util::internal::SelectCrc64(kernel))
    return state.SkipWithError("kernel not supported here");
  const auto& buf = Buffer();
  for (auto _ : state)
    benchmark::DoNotOptimize(util::Crc64Update(buf.data(), kSize, 0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
  util::internal::SelectCrc64(Kernel::kBest);
}

BENCHMARK(BM_ZlibCrc32);
BENCHMARK_CAPTURE(BM_Crc32, best, Kernel::kBest);
BENCHMARK_CAPTURE(BM_Crc32, portable, Kernel::kPortable);
BENCHMARK(BM_Crc64ByteWise);
BENCHMARK_CAPTURE(BM_Crc64, best, Kernel::kBest);
BENCHMARK_CAPTURE(BM_Crc64, portable, Kernel::kPortable);

// The console table, plus the time of each run kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (!r.error_occurred && r.run_type == Run::RT_Iteration)
        times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  auto ratio = [&](const char* slow, const char* fast) {
    const auto s = reporter.times.find(slow), f = reporter.times.find(fast);
    return s == reporter.times.end() || f == reporter.times.end() || f->second <= 0 ? 0.0
                                                                                    : s->second / f->second;
  };
  std::printf("crc32 (best kernel) vs zlib crc32:        %.2fx\n", ratio("BM_ZlibCrc32", "BM_Crc32/best"));
  std::printf("crc32 (portable) vs zlib crc32:           %.2fx\n",
              ratio("BM_ZlibCrc32", "BM_Crc32/portable"));
  std::printf("CRC-64 (best kernel) vs byte-wise loop:   %.2fx\n",
              ratio("BM_Crc64ByteWise", "BM_Crc64/best"));
  std::printf("CRC-64 (portable) vs byte-wise loop:      %.2fx\n",
              ratio("BM_Crc64ByteWise", "BM_Crc64/portable"));
  return 0;
}
