#include "updater/flash_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/crc32.h"
#include "util/named_thread.h"

namespace updater {

namespace {

using updater::FlashWorker;

constexpr auto kStillBlocked =
    std::chrono::milliseconds(200);  // long enough for a wrongly unblocked call to have returned
constexpr auto kGenerous = std::chrono::seconds(30);

// Records each chunk it is given as "<first data byte><target settings or ->", reading the first byte both before
// and after it has been held at the gate (the producer fills the other buffer meanwhile). The first chunk is
// held until Release().
class GatedWriter : public FlashWorker::Writer {
 public:
  void WriteChunk(const uint8_t* data, UpdateJob& job) override {
    const char before = static_cast<char>(data[0]);
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (!held_) {
        held_ = true;
        entered_.set_value();
        released_.wait(hold, [this] { return open_; });
      }
    }
    std::string entry(1, before);
    entry += static_cast<char>(data[0]);
    entry += job.target ? std::to_string(job.target->settings) : "-";
    std::lock_guard<std::mutex> hold(lock_);
    written_.push_back(entry);
  }
  void WaitEntered() { ASSERT_EQ(entered_.get_future().wait_for(kGenerous), std::future_status::ready); }
  void Release() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    released_.notify_all();
  }
  std::vector<std::string> Written() {
    std::lock_guard<std::mutex> hold(lock_);
    return written_;
  }

 private:
  std::mutex lock_;
  std::condition_variable released_;
  std::promise<void> entered_;
  bool held_ = false;
  bool open_ = false;
  std::vector<std::string> written_;
};

void Fill(FlashWorker& worker, char tag) {
  const std::vector<uint8_t> message(chunk::kMessageSize, static_cast<uint8_t>(tag));
  worker.Fill(message.data());
}

std::optional<ReleaseVersions> Target(uint32_t settings) {
  ReleaseVersions v{};
  v.settings = settings;
  return v;
}

TEST(FlashWorker, ChunksAreWrittenInHandOverOrderWithTheirTargetsAndABusyWorkerPacesTheProducer) {
  GatedWriter writer;
  FlashWorker worker(writer);
  ASSERT_TRUE(worker.Start());

  Fill(worker, 'A');
  worker.HandOver(
      UpdateJob{.header = {}, .target = Target(1)});  // idle worker: returns without waiting for the write
  writer.WaitEntered();

  // The second chunk goes into the other buffer while the first is held, and its hand-over waits for it.
  Fill(worker, 'B');
  auto second = std::async(std::launch::async, [&] { worker.HandOver(UpdateJob{}); });
  EXPECT_EQ(second.wait_for(kStillBlocked), std::future_status::timeout);
  writer.Release();
  ASSERT_EQ(second.wait_for(kGenerous), std::future_status::ready);

  Fill(worker, 'C');
  worker.HandOver(UpdateJob{.header = {}, .target = Target(3)});
  worker.Stop();
  EXPECT_EQ(writer.Written(), (std::vector<std::string>{"AA1", "BB-", "CC3"}));
}

// Records the tag of each chunk, and takes a while over some of them, so that each side of the hand-over
// sometimes finds the other there at once and sometimes waits long enough to park.
class SlowSometimesWriter : public FlashWorker::Writer {
 public:
  void WriteChunk(const uint8_t* data, UpdateJob&) override {
    const uint8_t tag = data[0];
    if (tag % 3 == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard<std::mutex> hold(lock_);
    tags_.push_back(tag);
  }
  std::vector<uint8_t> Tags() {
    std::lock_guard<std::mutex> hold(lock_);
    return tags_;
  }

 private:
  std::mutex lock_;
  std::vector<uint8_t> tags_;
};

// Whether the two sides only park (no spinning), spin as shipped, or spin far longer than any wait here, every
// chunk is written once and in order, and Stop ends a worker that is still spinning.
TEST(FlashWorker, EveryChunkIsWrittenOnceInOrderWhateverTheSpinWindow) {
  using std::chrono::microseconds;
  for (const microseconds window : {microseconds(0), FlashWorker::kSpinWindow, microseconds(10'000'000)}) {
    SlowSometimesWriter writer;
    FlashWorker worker(writer, window);
    ASSERT_TRUE(worker.Start());
    std::vector<uint8_t> expected;
    for (int i = 0; i < 120; ++i) {
      const auto tag = static_cast<uint8_t>(i);
      Fill(worker, static_cast<char>(tag));
      worker.HandOver(UpdateJob{});
      expected.push_back(tag);
      if (i % 5 == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.Stop();
    EXPECT_EQ(writer.Tags(), expected) << "window " << window.count() << " us";
  }
}

// Records whether each chunk it is given is the expected message, byte for byte.
class CheckingWriter : public FlashWorker::Writer {
 public:
  explicit CheckingWriter(const std::vector<uint8_t>& expected) : expected_(expected) {}
  void WriteChunk(const uint8_t* data, UpdateJob&) override {
    const std::span<const uint8_t> message(data - chunk::kHeaderSize, chunk::kMessageSize);
    std::lock_guard<std::mutex> hold(lock_);
    intact_.push_back(std::equal(message.begin(), message.end(), expected_.begin(), expected_.end()));
  }
  std::vector<bool> Intact() {
    std::lock_guard<std::mutex> hold(lock_);
    return intact_;
  }

 private:
  const std::vector<uint8_t>& expected_;
  std::mutex lock_;
  std::vector<bool> intact_;
};

// Wherever the library's message lies within a page, both copies keep well away from it modulo 4096 (4K
// aliasing), do not overlap, carry the sum of their data, and reach the writer whole.
TEST(FlashWorker, CopiesKeepHalfAPageFromTheirSourceAndArriveWhole) {
  std::vector<uint8_t> expected(chunk::kMessageSize);
  for (size_t i = 0; i < expected.size(); ++i)
    expected[i] = static_cast<uint8_t>(i * 7 + i / 251);
  std::vector<uint8_t> pool(chunk::kMessageSize + 2 * 4096);
  const size_t pageStart = (4096 - reinterpret_cast<uintptr_t>(pool.data()) % 4096) % 4096;
  CheckingWriter writer(expected);
  FlashWorker worker(writer);
  ASSERT_TRUE(worker.Start());
  size_t handed = 0;
  for (size_t offset : {0, 1, 8, 16, 24, 2047, 2048, 4080, 4095}) {
    uint8_t* const source = pool.data() + pageStart + offset;
    std::copy(expected.begin(), expected.end(), source);
    const uint8_t* copies[2];
    for (const uint8_t*& copy : copies) {
      const FlashWorker::Filled filled = worker.Fill(source);
      copy = filled.copy;
      const auto distance = (reinterpret_cast<uintptr_t>(copy) - reinterpret_cast<uintptr_t>(source)) % 4096;
      EXPECT_TRUE(distance >= 1024 && distance <= 3072) << "offset " << offset << " distance " << distance;
      EXPECT_EQ(filled.dataCrc, crc32(0, source + chunk::kHeaderSize, chunk::kDataSize))
          << "offset " << offset;
      worker.HandOver(UpdateJob{});
      ++handed;
    }
    EXPECT_TRUE(copies[0] + chunk::kMessageSize <= copies[1] || copies[1] + chunk::kMessageSize <= copies[0])
        << "offset " << offset;
  }
  worker.Stop();
  EXPECT_EQ(writer.Intact(), std::vector<bool>(handed, true));
}

TEST(FlashWorker, StopWaitsForTheBlockBeingWrittenAndWritesItOnce) {
  GatedWriter writer;
  FlashWorker worker(writer);
  ASSERT_TRUE(worker.Start());
  Fill(worker, 'A');
  worker.HandOver(UpdateJob{});
  writer.WaitEntered();

  auto stop = std::async(std::launch::async, [&] { worker.Stop(); });
  EXPECT_EQ(stop.wait_for(kStillBlocked), std::future_status::timeout);
  writer.Release();
  ASSERT_EQ(stop.wait_for(kGenerous), std::future_status::ready);
  EXPECT_EQ(writer.Written(), std::vector<std::string>{"AA-"});
}

TEST(FlashWorker, AThreadThatCannotStartIsAResultAndTriedAgain) {
  GatedWriter writer;
  writer.Release();
  FlashWorker worker(writer);
  util::NamedThread::SetCreateForTesting(
      [](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; });
  const bool started = worker.Start();
  util::NamedThread::SetCreateForTesting(nullptr);
  EXPECT_FALSE(started);
  ASSERT_TRUE(worker.Start());
  Fill(worker, 'A');
  worker.HandOver(UpdateJob{});
  worker.Stop();
  EXPECT_EQ(writer.Written(), std::vector<std::string>{"AA-"});
}

}  // namespace

}  // namespace updater
