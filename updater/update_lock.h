#pragma once
// UpdateLock: the advisory lock on the fallback partition (platform::PartitionLock) for as long as an update
// is open: taken before the update's first block is written, kept while its chunks come, and released at
// its outcome ("Success", "Restart", an error), when no chunk has come for kAbandonAfterMs (the sender is
// gone: a chunk of the same update that comes later takes it again), and when the process ends.
// updater-slots takes the same lock before it changes the partition, so the two never write it at once.
//
// Thread-safe: the flash worker holds and releases; the abandon timer (made at the first Hold, so a process
// that never updates has no timer thread) releases from its own thread. Lock order: this lock, then the
// partition lock's open and close (no other lock is taken under it).

#include <cstdint>
#include <memory>
#include <string>

#include "platform/partition_lock.h"
#include "updater/timer/one_shot.h"
#include "util/mutex.h"

namespace updater {

class UpdateLock {
 public:
  // Silence after which an open update counts as abandoned.
  static constexpr uint32_t kAbandonAfterMs = 60000;
  // How long Hold waits for another holder (updater-slots keeps the lock for milliseconds).
  static constexpr uint32_t kWaitMs = 5000;

  explicit UpdateLock(timer::OneShotFactory makeTimer = timer::MakeOneShotTimer);
  // Ends the timer, then releases the lock.
  ~UpdateLock();
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;

  // Flash worker, before it writes a block of an open update: takes the lock on the partition at `path`
  // unless it is held, and starts the abandon countdown again. False only when another holder keeps it
  // beyond kWaitMs ("[E] ... is locked by another process", once per update): the block must not be
  // written. A partition that cannot be opened leaves the lock untaken (logged once) and returns true:
  // the writer meets the same fault and reports it.
  [[nodiscard]] bool Hold(const char* path) EXCLUDES(lock_);
  // The update's outcome is out: releases the lock (nothing when it is not held).
  void Release() EXCLUDES(lock_);

  bool Held() const EXCLUDES(lock_);

 private:
  static void OnAbandoned(void* self);

  const timer::OneShotFactory makeTimer_;
  mutable util::Mutex lock_;
  platform::PartitionLock partition_ GUARDED_BY(lock_);
  bool complained_ GUARDED_BY(lock_) = false;  // the failure of this update was logged
  std::unique_ptr<timer::OneShot> abandon_;    // made by the worker at the first Hold, then only read
};

}  // namespace updater
