#pragma once
// FlashWorker: the thread ("flash-worker") that writes the blocks of an update, one chunk message at a time,
// while the bus thread copies and answers the next one.
//
// Contract, for one producer (the bus thread) and the worker:
//   - Fill() copies a chunk into the free copy buffer: never the one the worker may be reading, because when
//     the previous HandOver returned, every block before its chunk had been taken and written.
//   - HandOver() hands the filled buffer to the worker and returns once every earlier chunk has been taken:
//     at once when the worker is idle (it has written every earlier block), otherwise when the worker, done
//     with its block, takes this chunk. That wait is what paces the sender. Chunks are written in the order
//     they are handed over.
//   - Stop() lets the worker write a chunk it holds and one still handed over, then ends and joins it.
// The writer is called on the worker's thread only, one chunk at a time.
//
// Both waits (the worker's for a chunk, the producer's for the worker to take one) poll for kSpinWindow
// before they park (util::SpinWait): during an update the two usually meet within microseconds, and a wake-up
// through the condition variable would cost the waker a system call and the woken thread its way back onto a
// processor, both on the path of every chunk. A partner that is parked is woken; one that is not is never
// signalled.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "updater/chunk_message.h"
#include "updater/update_job.h"
#include "util/mutex.h"
#include "util/named_thread.h"
#include "util/spin_wait.h"
#include "util/thread_checker.h"

namespace updater {

class FlashWorker {
 public:
  // What the worker does with a chunk it has taken.
  class Writer {
   public:
    virtual ~Writer() = default;
    // `data` is the chunk's block (chunk::kDataSize bytes), `job` what was handed over with it (moved from).
    virtual void WriteChunk(const uint8_t* data, UpdateJob& job) = 0;
  };

  // How long each side polls before it parks: a little more than a wake-up costs (see util::SpinWait).
  static constexpr std::chrono::microseconds kSpinWindow{50};

  explicit FlashWorker(Writer& writer, std::chrono::microseconds spinWindow = kSpinWindow);
  // Stops the worker (see Stop).
  ~FlashWorker();
  FlashWorker(const FlashWorker&) = delete;
  FlashWorker& operator=(const FlashWorker&) = delete;

  // Makes the two copy buffers and starts the thread, once; true when it runs. False when either cannot be
  // made (tried again at the next call).
  [[nodiscard]] bool Start() EXCLUDES(lock_);

  // Copies the chunk message at `message` (chunk::kMessageSize bytes) into the free copy buffer, which
  // HandOver hands over, and sums its data bytes in the same pass (util::Crc32Copy). Only after a successful
  // Start. The copy lies about half a page from `message` modulo 4096, its data 16-byte aligned: one that
  // starts a few bytes past a multiple of 4096 from its source makes the processor take the copy's stores
  // for overlapping loads (4K aliasing), and the copy runs about ten times slower.
  struct Filled {
    const uint8_t* copy;
    uint32_t dataCrc;  // crc32 of the chunk's data bytes
  };
  Filled Fill(const uint8_t* message);

  // Hands the filled buffer over with `job`, which the worker passes to the writer as it is; see the
  // contract above.
  void HandOver(UpdateJob job) EXCLUDES(lock_);

  // Writes what the worker holds and what is still handed over, then ends and joins the thread. Nothing
  // when it was not started.
  void Stop() EXCLUDES(lock_);

 private:
  static void ThreadBody(void* self);
  void Run() EXCLUDES(lock_);
  // Parks on workTaken_ until no chunk is handed over and not yet taken (at once when none is).
  void ParkUntilTaken(util::MutexLock& hold) REQUIRES(lock_);
  static constexpr size_t kPage = 4096;
  static constexpr size_t kRoom = chunk::kMessageSize + kPage + 16;  // a copy buffer, room for its placement
  static constexpr size_t kCacheLine = 64;

  Writer& writer_;
  std::unique_ptr<uint8_t[]> buffers_;  // two copy buffers of kRoom bytes
  util::ThreadChecker producer_;        // the role of Fill and HandOver (the bus thread)
  int fillSlot_ GUARDED_BY(producer_) = 0;
  const uint8_t* filled_ GUARDED_BY(producer_) = nullptr;  // the last copy Fill made
  util::NamedThread thread_;                               // producer (and destructor) only
  const util::SpinWait spin_;

  util::Mutex lock_;
  util::ConditionVariable workReady_;  // the worker waits here for a chunk or the stop
  util::ConditionVariable workTaken_;  // the producer waits here for the worker to take its chunk
  // A chunk handed over and not yet taken, at `pendingMessage_`, with its job. workPending_ and stop_ are written under lock_ only; the spinning side reads them
  // without it as a hint and checks again under the lock. They have a cache line of their own, so that a
  // side spinning on them does not take the line of the lock and the other fields from the side that is
  // handing over.
  alignas(kCacheLine) std::atomic<bool> workPending_{false};
  std::atomic<bool> stop_{false};
  alignas(kCacheLine) const uint8_t* pendingMessage_ GUARDED_BY(lock_) = nullptr;
  UpdateJob pendingJob_ GUARDED_BY(lock_);
  bool busy_ GUARDED_BY(lock_) = false;  // the worker is writing a chunk it took
  // The worker waits on workReady_, the producer on workTaken_: whoever changes what they wait for wakes
  // them only then.
  bool workerParked_ GUARDED_BY(lock_) = false;
  bool producerParked_ GUARDED_BY(lock_) = false;
};

}  // namespace updater
