// A whole firmware update and its limits, measured inside a devbox (bench/update.sh runs it there, one
// benchmark per call, selected with --benchmark_filter):
//
//   Update          the running updater's whole update: UPDATE_BENCH_IMAGE (an image file) sent block by
//                   block as the panel API sends it, each chunk's CRC-32 reply checked, from the first chunk
//                   sent to the final status. Just before the last chunk, the fallback partition's cached
//                   pages are dropped (posix_fadvise DONTNEED), so its verification reads the partition from
//                   the medium as on the panel, where nothing of it is cached. Counter tail_ms: from the last
//                   chunk sent to its status (the last block's write, the sequence number, the verification);
//   StorageLimit    the 227 blocks written into the box's fallback partition as the least a writer must do:
//                   one write and one fdatasync of the open partition per block, without the bus;
//   ColdTail        what the last chunk needs at the least, done plainly in the order Update does it: the
//                   cached pages dropped, the last block written and synced, block 0 read back, rewritten and
//                   synced, then one sequential read of the whole partition from the medium and the CRC-64 of
//                   the same bytes. Update's tail_ms against this is the verification's overhead;
//   ColdRead        only that sequential read of the whole partition from the medium with its CRC-64: what
//                   the verification's read-back costs (bench/peers.sh takes it off the update's time);
//   TransportLimit  227 request-reply round trips of 65544-byte messages with 4-byte replies through the
//                   box's broker, without writing. The two ends use accounts other than the updater's and
//                   topics it does not subscribe, so a running updater is not disturbed.
//
// An update overlaps the transfer of block n+1 with the writing of block n, so its time should approach the
// larger of the two limits, plus the tail.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "bus/local_accounts.h"
#include "bus/topic_catalogue.h"
#include "platform/mqtt_client.h"
#include "tools/common/bus_session.h"
#include "updater/chunk_message.h"
#include "updater/image/boot_params.h"
#include "updater/image/geometry.h"
#include "util/crc32.h"
#include "util/crc64.h"

namespace {

constexpr uint32_t kBlocks = image::kPartitionSize / image::kBlockSize;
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

// The fallback partition named on the box's kernel command line, or empty.
std::string FallbackPartition() {
  char path[256] = "";
  if (!image::ReadBootParameter(image::kCmdlinePath, "fallback=", path, sizeof path))
    return {};
  return path;
}

// Drops the partition's cached pages (they are clean: every write was synced), so the next read of them
// comes from the medium.
bool DropCachedPages(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool ok = fdatasync(fd) == 0 && posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  close(fd);
  return ok;
}

bool WriteBlock(int fd, const uint8_t* data, uint32_t block) {
  const off_t offset = static_cast<off_t>(block) * image::kBlockSize;
  return pwrite(fd, data, image::kBlockSize, offset) == static_cast<ssize_t>(image::kBlockSize) &&
         fdatasync(fd) == 0;
}

void StorageLimit(benchmark::State& state) {
  const std::string path = FallbackPartition();
  const int fd = path.empty() ? -1 : open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    return state.SkipWithError("no writable fallback partition on the kernel command line (run in a devbox)");
  std::vector<uint8_t> image = Pattern(image::kPartitionSize, 7);
  for (auto _ : state) {
    for (uint32_t b = 0; b < kBlocks; ++b) {
      if (!WriteBlock(fd, image.data() + size_t{b} * image::kBlockSize, b)) {
        close(fd);
        return state.SkipWithError("a block could not be written");
      }
    }
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image::kPartitionSize);
}

// Reads the whole partition from `fd`'s start in block-sized reads and takes the CRC-64 of the bytes.
bool ReadBack(int fd, std::vector<uint8_t>& buffer) {
  uint64_t reg = 0;
  size_t total = 0;
  if (lseek(fd, 0, SEEK_SET) != 0)
    return false;
  ssize_t n;
  while ((n = read(fd, buffer.data(), buffer.size())) > 0) {
    reg = util::Crc64Update(buffer.data(), static_cast<size_t>(n), reg);
    total += static_cast<size_t>(n);
  }
  benchmark::DoNotOptimize(util::Crc64Final(reg));
  return n == 0 && total == image::kPartitionSize;
}

void ColdTail(benchmark::State& state) {
  const std::string path = FallbackPartition();
  const int fd = path.empty() ? -1 : open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0)
    return state.SkipWithError("no writable fallback partition on the kernel command line (run in a devbox)");
  std::vector<uint8_t> last = Pattern(image::kBlockSize, 226);
  std::vector<uint8_t> buffer(image::kBlockSize);
  bool ok = true;
  for (auto _ : state) {
    state.PauseTiming();
    ok = DropCachedPages(path);
    state.ResumeTiming();
    ok = ok && WriteBlock(fd, last.data(), kBlocks - 1);
    ok = ok && pread(fd, buffer.data(), buffer.size(), 0) == static_cast<ssize_t>(buffer.size()) &&
         WriteBlock(fd, buffer.data(), 0);
    ok = ok && ReadBack(fd, buffer);
    if (!ok)
      break;
  }
  close(fd);
  if (!ok)
    state.SkipWithError("the partition could not be written or read back");
}

void ColdRead(benchmark::State& state) {
  const std::string path = FallbackPartition();
  const int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return state.SkipWithError("no readable fallback partition on the kernel command line (run in a devbox)");
  std::vector<uint8_t> buffer(image::kBlockSize);
  bool ok = true;
  for (auto _ : state) {
    state.PauseTiming();
    ok = DropCachedPages(path);
    state.ResumeTiming();
    ok = ok && ReadBack(fd, buffer);
    if (!ok)
      break;
  }
  close(fd);
  if (!ok)
    state.SkipWithError("the partition could not be read back");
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

// The sender of Update: the panel API's account, the chunk topics, every reply and status kept.
class Pusher {
 public:
  bool Open() {
    const auto timeout = std::chrono::seconds(10);
    return session_.Open(bus::account::kPanelApi.name, timeout) ==
               tools::BusSession::OpenResult::kConnected &&
           session_.Subscribe({bus::topic::kUpdaterCameraChunkResponse, bus::topic::kUpdaterCameraStatus},
                              timeout) == tools::BusSession::SubscribeResult::kConfirmed;
  }
  void Close() { session_.Close(); }

  // Sends one chunk and waits up to 30 s for its CRC-32 reply (`last`: for a status). False on a wrong or
  // missing reply, an error status, or a final status other than "Success" or "Restart".
  bool Send(const uint8_t* chunk, bool last, uint32_t expected) {
    std::unique_lock<std::mutex> g(session_.Mutex());
    replies_.clear();
    g.unlock();
    platform::MqttPublishRaw(session_.Descriptor(), 0, 0, bus::topic::kUpdaterCameraChunkPut, chunk,
                             static_cast<int32_t>(kMessageSize));
    g.lock();
    const bool answered = session_.Changed().wait_for(
        g, std::chrono::seconds(30), [&] { return !status_.empty() || (!last && !replies_.empty()); });
    if (!answered || (!status_.empty() && status_.rfind("Error: ", 0) == 0))
      return false;
    if (last)
      return status_ == "Success" || status_ == "Restart";
    return status_.empty() && replies_.front() == expected;
  }
  std::string Status() {
    std::lock_guard<std::mutex> g(session_.Mutex());
    return status_;
  }
  void Reset() {
    std::lock_guard<std::mutex> g(session_.Mutex());
    status_.clear();
    replies_.clear();
  }

 private:
  void Receive(const platform::MqttMessage& m) {
    const auto* p = static_cast<const uint8_t*>(m.payload);
    if (std::strcmp(m.topic, bus::topic::kUpdaterCameraStatus) == 0) {
      status_.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(m.payloadLength));
    } else if (m.payloadLength == 4) {
      replies_.push_back(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    }
  }

  std::deque<uint32_t> replies_;  // guarded by the session's mutex
  std::string status_;            // guarded by the session's mutex
  tools::BusSession session_{[this](const platform::MqttMessage& m) { Receive(m); }};
};

void Update(benchmark::State& state) {
  const char* imagePath = std::getenv("UPDATE_BENCH_IMAGE");
  const std::string partition = FallbackPartition();
  if (!imagePath || partition.empty())
    return state.SkipWithError("set UPDATE_BENCH_IMAGE to an image and run in a devbox");
  std::vector<uint8_t> image;
  {
    std::ifstream in(imagePath, std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (image.size() > image::kPartitionSize || image.size() < image::kBlockSize)
    return state.SkipWithError("UPDATE_BENCH_IMAGE is not an image of at most the partition's size");
  image.resize(image::kPartitionSize, 0xFF);  // a shorter image ends in erased flash
  // Every chunk and its CRC-32 ready before the first is sent.
  std::vector<uint8_t> chunks(size_t{kBlocks} * kMessageSize);
  std::vector<uint32_t> crcs(kBlocks);
  for (uint32_t b = 0; b < kBlocks; ++b) {
    uint8_t* chunk = chunks.data() + size_t{b} * kMessageSize;
    const uint8_t* data = image.data() + size_t{b} * image::kBlockSize;
    const uint32_t flags = b + 1 == kBlocks ? updater::chunk::kLastChunkFlag : 0;
    const uint32_t word = flags | b << 8;
    const uint32_t length = image::kBlockSize;
    for (int k = 0; k < 4; ++k) {
      chunk[k] = static_cast<uint8_t>(word >> (8 * k));
      chunk[4 + k] = static_cast<uint8_t>(length >> (8 * k));
    }
    std::memcpy(chunk + 8, data, image::kBlockSize);
    crcs[b] = crc32(0, data, image::kBlockSize);
  }
  Pusher pusher;
  if (!pusher.Open()) {
    pusher.Close();
    return state.SkipWithError("cannot connect to the broker on localhost:1883 (run inside a devbox)");
  }
  using Clock = std::chrono::steady_clock;
  double tailMs = 0;
  bool ok = true;
  for (auto _ : state) {
    pusher.Reset();
    for (uint32_t b = 0; b + 1 < kBlocks && ok; ++b)
      ok = pusher.Send(chunks.data() + size_t{b} * kMessageSize, false, crcs[b]);
    state.PauseTiming();
    ok = ok && DropCachedPages(partition);
    state.ResumeTiming();
    const auto lastSent = Clock::now();
    ok = ok && pusher.Send(chunks.data() + size_t{kBlocks - 1} * kMessageSize, true, 0);
    tailMs = std::chrono::duration<double, std::milli>(Clock::now() - lastSent).count();
    if (!ok)
      break;
  }
  const std::string status = pusher.Status();
  pusher.Close();
  if (!ok)
    return state.SkipWithError(("the update failed; status: '" + status + "'").c_str());
  state.counters["tail_ms"] = tailMs;
}

BENCHMARK(StorageLimit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(ColdTail)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(ColdRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Update)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(TransportLimit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
