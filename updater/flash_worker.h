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

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "updater/release_table.h"
#include "updater/updater.h"
#include "util/mutex.h"
#include "util/named_thread.h"

namespace updater {

class FlashWorker {
 public:
  // What the worker does with a chunk it has taken.
  class Writer {
   public:
    virtual ~Writer() = default;
    // `message` is the chunk (chunk::kMessageSize bytes); `newTarget` the downgrade target handed over with
    // it, or null when it carries none.
    virtual void WriteChunk(std::span<const uint8_t> message, std::optional<ReleaseVersions>* newTarget) = 0;
  };

  explicit FlashWorker(Writer& writer);
  // Stops the worker (see Stop).
  ~FlashWorker();
  FlashWorker(const FlashWorker&) = delete;
  FlashWorker& operator=(const FlashWorker&) = delete;

  // Makes the two copy buffers and starts the thread, once; true when it runs. False when either cannot be
  // made (tried again at the next call).
  [[nodiscard]] bool Start() EXCLUDES(lock_);

  // Copies the chunk message at `message` (chunk::kMessageSize bytes) into the free copy buffer and returns
  // the copy, which HandOver hands over. Only after a successful Start. The copy lies half a page from
  // `message` modulo 4096: one that starts a few bytes past a multiple of 4096 from its source makes the
  // processor take the copy's stores for overlapping loads (4K aliasing), and the copy runs about ten times
  // slower.
  const uint8_t* Fill(const uint8_t* message);

  // Hands the filled buffer over, with `newTarget` (moved from) when given; see the contract above.
  void HandOver(std::optional<ReleaseVersions>* newTarget) EXCLUDES(lock_);

  // Writes what the worker holds and what is still handed over, then ends and joins the thread. Nothing
  // when it was not started.
  void Stop() EXCLUDES(lock_);

 private:
  static void ThreadBody(void* self);
  void Run() EXCLUDES(lock_);
  static constexpr size_t kPage = 4096;
  static constexpr size_t kRoom = chunk::kMessageSize + kPage;  // a copy buffer with room for its placement

  Writer& writer_;
  std::unique_ptr<uint8_t[]> buffers_;  // two copy buffers of kRoom bytes
  int fillSlot_ = 0;                    // producer only
  const uint8_t* filled_ = nullptr;     // producer only: the last copy Fill made
  util::NamedThread thread_;            // producer (and destructor) only

  util::Mutex lock_;
  util::ConditionVariable workReady_;  // the worker waits here for a chunk or the stop
  util::ConditionVariable workTaken_;  // the producer waits here for the worker to take its chunk
  // A chunk handed over and not yet taken, at `pendingMessage_`, with the target to set first when
  // `pendingSetsTarget_`.
  bool workPending_ GUARDED_BY(lock_) = false;
  const uint8_t* pendingMessage_ GUARDED_BY(lock_) = nullptr;
  bool pendingSetsTarget_ GUARDED_BY(lock_) = false;
  std::optional<ReleaseVersions> pendingTarget_ GUARDED_BY(lock_);
  bool busy_ GUARDED_BY(lock_) = false;  // the worker is writing a chunk it took
  bool stop_ GUARDED_BY(lock_) = false;
};

}  // namespace updater
