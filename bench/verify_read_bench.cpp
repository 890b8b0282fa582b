// The verification pass of an update read from the device, against the pass it replaced (the pages just
// written, read back from the page cache) and against reading with O_DIRECT. The partition is
// VERIFY_BENCH_PARTITION (a partition-sized file or block device: it is overwritten with an image; run by
// bench/verify_read.sh on a file, a loop device and a throttled loop device), and each pass starts, as after
// the last block of an update, with the whole partition written, synced and in the page cache:
//
//   Cached        today's reads from the page cache and the CRC-64: what the old pass measured (not the medium);
//   Product       the partition writer's own pass (Updater::VerifyImage): flush, drop the cached pages,
//                 sequential buffered reads of 64 KiB with the kernel's read-ahead;
//   Direct/N      O_DIRECT reads of N KiB into an aligned buffer, no read-ahead, and the CRC-64.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/scoped_temp_dir.h"
#include "updater/image/geometry.h"
#include "updater/image/image_trust.h"
#include "updater/updater.h"
#include "util/crc64.h"

namespace {

struct Partition {
  std::string path;
  testsupport::ScopedTempDir dir{"verify-bench."};
  std::string cmdline;
  int holder = -1;
  bool ok = false;
};

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 2463534242u;
  for (auto& b : v) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return v;
}

// The partition, written with an image whose header holds its CRC-64, and a panel command line naming it.
Partition& Target() {
  static Partition q;
  static const bool made = [] {
    const char* env = std::getenv("VERIFY_BENCH_PARTITION");
    q.path = env ? env : q.dir.Join("fallback");
    std::vector<uint8_t> img = Pattern(image::kPartitionSize);
    std::memset(img.data() + 32, 0xFF, 16);
    const uint64_t crc = util::Crc64Final(util::Crc64Update(img.data(), img.size(), 0));
    for (int i = 0; i < 8; ++i)
      img[32 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
    const int fd = open(q.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || pwrite(fd, img.data(), img.size(), 0) != static_cast<ssize_t>(img.size()) ||
        fdatasync(fd) != 0)
      return false;
    // Held open for the bench's life: a block device's cached pages go with its last close, and the old pass
    // read cached pages whenever another opener held the partition (udev's probe, a monitoring process).
    q.holder = fd;
    const std::string header = q.dir.Join("header");
    std::ofstream(header, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), 65536);
    q.cmdline = q.dir.Join("cmdline");
    std::ofstream(q.cmdline) << "header=" << header << " fallback=" << q.path << " quiet\n";
    q.ok = true;
    return true;
  }();
  (void)made;
  return q;
}

// As after the last block: every page of the partition cached (and clean).
void WarmCache(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<uint8_t> b(1 << 20);
  while (read(fd, b.data(), b.size()) > 0) {
  }
  close(fd);
}

void Cached(benchmark::State& state) {
  Partition& p = Target();
  if (!p.ok)
    return state.SkipWithError("cannot write the partition");
  std::vector<uint8_t> b(image::kBlockSize);
  for (auto _ : state) {
    state.PauseTiming();
    WarmCache(p.path);
    state.ResumeTiming();
    const int fd = open(p.path.c_str(), O_RDONLY | O_CLOEXEC);
    uint64_t crc = 0;
    for (ssize_t n; (n = read(fd, b.data(), b.size())) > 0;)
      crc = util::Crc64Update(b.data(), static_cast<size_t>(n), crc);
    close(fd);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image::kPartitionSize);
}

void Product(benchmark::State& state) {
  Partition& p = Target();
  if (!p.ok)
    return state.SkipWithError("cannot write the partition");
  const image::ImageTrust noKeys;
  updater::Updater u(p.cmdline, noKeys);
  for (auto _ : state) {
    state.PauseTiming();
    WarmCache(p.path);
    state.ResumeTiming();
    if (u.VerifyImage() != image::ImageError::kNone)
      return state.SkipWithError("the image did not verify");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image::kPartitionSize);
}

void Direct(benchmark::State& state) {
  Partition& p = Target();
  if (!p.ok)
    return state.SkipWithError("cannot write the partition");
  const size_t size = static_cast<size_t>(state.range(0)) * 1024;
  void* raw = nullptr;
  if (posix_memalign(&raw, 4096, size) != 0)
    return state.SkipWithError("no aligned buffer");
  std::unique_ptr<uint8_t, decltype(&std::free)> b(static_cast<uint8_t*>(raw), &std::free);
  for (auto _ : state) {
    state.PauseTiming();
    WarmCache(p.path);
    state.ResumeTiming();
    const int fd = open(p.path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (fd < 0)
      return state.SkipWithError("O_DIRECT refused here");
    uint64_t crc = 0;
    for (ssize_t n; (n = read(fd, b.get(), size)) > 0;)
      crc = util::Crc64Update(b.get(), static_cast<size_t>(n), crc);
    close(fd);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image::kPartitionSize);
}

BENCHMARK(Cached)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Product)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Direct)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
