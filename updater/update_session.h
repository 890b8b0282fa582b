#pragma once
// UpdateSession: the state of the one update in flight, in one object: its phase, the gate that refuses
// chunks outside an update, its downgrade target and the outcome of the last one.
//
//   idle ──block 0──▶ receiving ──last chunk──▶ finishing ──outcome──▶ idle
//
// The bus thread moves the phase forward as it hands chunks over (Admit, Accepted); the flash worker takes
// a block 0's target as it takes the chunk (Start) and ends the update with its outcome (End). A block 0
// while an update is receiving or finishing starts a new one (the sender started over). The target and the
// outcome are guarded by a lock: the worker writes them while the bus thread may read the phase.
//
// An update that fails gives up the chunks that the bus thread handed over before its error went out: the
// sender has given the update up, so they are not written (the partition keeps what it had, the lock is not
// taken again). Chunks handed over after the error, and a new block 0, go on as before.

#include <cstdint>
#include <optional>

#include "updater/chunk_message.h"
#include "updater/image/image_error.h"
#include "updater/release_table.h"
#include "util/mutex.h"

namespace updater {

class UpdateSession {
 public:
  enum class Phase { kIdle, kReceiving, kFinishing };

  // `gated`: chunks other than block 0 are refused while no update is receiving (image keys installed).
  explicit UpdateSession(bool gated) : gated_(gated) {}

  // Bus thread: whether a chunk with `header` may be handed over (kNone), or why not (kBlockInvalid).
  image::ImageError Admit(const chunk::ChunkHeader& header) const EXCLUDES(lock_);
  // Bus thread: the chunk with `header` is being handed over; returns its ticket (counted from 1).
  uint64_t Accepted(const chunk::ChunkHeader& header) EXCLUDES(lock_);

  // Worker: a block 0 with `target` was taken; the previous update's outcome is out.
  void Start(std::optional<ReleaseVersions> target) EXCLUDES(lock_);
  // Worker: the update ended with `outcome` (kNone: accepted). Returns the target to publish (none after an
  // error or without one) and clears it.
  std::optional<ReleaseVersions> End(image::ImageError outcome) EXCLUDES(lock_);
  // Worker: a chunk failed with `error` (its error is being reported): the chunks handed over until now,
  // up to the next block 0, are given up.
  void Failed(image::ImageError error) EXCLUDES(lock_);
  // Worker, for a chunk other than block 0 with `ticket`: true when it is given up (not to be written); a
  // last chunk given up ends its update with the error that failed it.
  bool GivenUp(uint64_t ticket, bool last) EXCLUDES(lock_);

  Phase CurrentPhase() const EXCLUDES(lock_);
  // The outcome of the last update that ended (kNone before the first).
  image::ImageError LastOutcome() const EXCLUDES(lock_);

 private:
  const bool gated_;
  mutable util::Mutex lock_;
  Phase phase_ GUARDED_BY(lock_) = Phase::kIdle;
  std::optional<ReleaseVersions> target_ GUARDED_BY(lock_);
  image::ImageError lastOutcome_ GUARDED_BY(lock_) = image::ImageError::kNone;
  uint64_t handed_ GUARDED_BY(lock_) = 0;
  uint64_t givenUpThrough_ GUARDED_BY(lock_) = 0;  // tickets up to this one are given up
  image::ImageError failure_ GUARDED_BY(lock_) = image::ImageError::kNone;
};

}  // namespace updater
