#pragma once
// BlockHasher: the thread ("block-digest") that feeds the blocks of an update, as the partition writer writes
// them, to the image check of the update (image::ImageCheck: the CRC-64 and, with keys installed, the image
// digests), beside the flash worker. The worker hands a block over once it is written and goes on to wait
// for the medium; the hashing of the block overlaps that wait and the transfer of the next chunk, so that
// neither the worker nor the chunk handler pays for it where the medium is fast.
//
// One block at a time: Add copies the block into the hasher's own buffer once the block before it is hashed,
// and returns; Finished waits for the last one. Without a thread (one that cannot be made, or its buffer),
// Add hashes the block itself, with the same result.
//
// Called by one owner thread (the flash worker) only; the owner's calls and the hashing are serialised by
// one lock.

#include <cstdint>
#include <memory>
#include <optional>

#include "updater/image/image_check.h"
#include "updater/image/image_trust.h"
#include "util/mutex.h"
#include "util/named_thread.h"

namespace updater {

class BlockHasher {
 public:
  BlockHasher() = default;
  // Stops the thread (a block still handed over is hashed first) and joins it.
  ~BlockHasher();
  BlockHasher(const BlockHasher&) = delete;
  BlockHasher& operator=(const BlockHasher&) = delete;

  // Starts the check of a new update under `trust` (kept, not owned), once the previous one's blocks are
  // hashed. Starts the thread the first time.
  void Restart(const image::ImageTrust& trust) EXCLUDES(lock_);
  // Ends the check without a result.
  void Drop() EXCLUDES(lock_);
  // Feeds the next block (image::kBlockSize bytes at `block`) to the check. Only after Restart and before
  // Drop or Finished.
  void Add(const uint8_t* block) EXCLUDES(lock_);
  // The check, every block added hashed; nullptr after Drop or before any Restart. Valid until the next
  // call.
  image::ImageCheck* Finished() EXCLUDES(lock_);

 private:
  static void ThreadBody(void* self);
  void Run() EXCLUDES(lock_);
  // Waits until no block is waiting to be hashed.
  void WaitIdle(util::MutexLock& hold) REQUIRES(lock_);

  util::Mutex lock_;
  util::ConditionVariable blockReady_;   // the thread waits here for a block or the stop
  util::ConditionVariable blockHashed_;  // the owner waits here for the thread to hash one
  std::optional<image::ImageCheck> check_ GUARDED_BY(lock_);
  std::unique_ptr<uint8_t[]> buffer_ GUARDED_BY(lock_);  // a block handed over
  bool pending_ GUARDED_BY(lock_) = false;
  bool stop_ GUARDED_BY(lock_) = false;
  bool threadTried_ = false;  // owner only
  util::NamedThread thread_;  // owner only
};

}  // namespace updater
