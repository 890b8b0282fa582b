// The whole chain of settings layouts from nothing to the newest layout that has converters (what every
// start-up without a stored record does), against memcpy of the same number of bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "settings/migration_table.h"

namespace {

using settings::MigrationTable;

// The last row up to which every upgrade exists (74 once all steps are in).
size_t LastChainedRow(const MigrationTable& t) {
  size_t last = 0;
  while (last + 1 < t.count && t.rows[last + 1].upgrade != nullptr)
    ++last;
  return last;
}

void BM_ChainFromDefaults(benchmark::State& state) {
  const MigrationTable& t = settings::SettingsMigrationTable();
  const size_t last = LastChainedRow(t);
  std::vector<uint8_t> a(settings::kCurrentSettingsSize * 2), b(a.size());
  size_t bytesWritten = 0;
  for (auto _ : state) {
    uint8_t* older = nullptr;
    uint8_t* newer = a.data();
    bytesWritten = 0;
    for (size_t r = 1; r <= last; ++r) {
      t.rows[r].upgrade(newer, older);
      bytesWritten += t.rows[r].recordSize;
      older = newer;
      newer = newer == a.data() ? b.data() : a.data();
    }
    benchmark::DoNotOptimize(older);
    benchmark::ClobberMemory();
  }
  state.counters["rows"] = static_cast<double>(last);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesWritten));
}
BENCHMARK(BM_ChainFromDefaults);

// memcpy of as many bytes as the chain writes, record by record.
void BM_MemcpySameBytes(benchmark::State& state) {
  const MigrationTable& t = settings::SettingsMigrationTable();
  const size_t last = LastChainedRow(t);
  std::vector<uint8_t> a(settings::kCurrentSettingsSize * 2, 1), b(a.size());
  size_t bytesWritten = 0;
  for (auto _ : state) {
    bytesWritten = 0;
    for (size_t r = 1; r <= last; ++r) {
      std::memcpy(b.data(), a.data(), t.rows[r].recordSize);
      bytesWritten += t.rows[r].recordSize;
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesWritten));
}
BENCHMARK(BM_MemcpySameBytes);

}  // namespace

BENCHMARK_MAIN();
