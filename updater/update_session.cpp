#include "updater/update_session.h"

#include <utility>

namespace updater {

image::ImageError UpdateSession::Admit(const chunk::ChunkHeader& header) const {
  util::MutexLock hold(lock_);
  if (gated_ && header.blockIndex != 0 && phase_ != Phase::kReceiving)
    return image::ImageError::kBlockInvalid;
  return image::ImageError::kNone;
}

uint64_t UpdateSession::Accepted(const chunk::ChunkHeader& header) {
  util::MutexLock hold(lock_);
  // A last chunk ends the update whatever its outcome: the partition is not written again before a block 0.
  if (header.IsLast())
    phase_ = Phase::kFinishing;
  else if (header.blockIndex == 0 || phase_ == Phase::kReceiving)
    phase_ = Phase::kReceiving;
  return ++handed_;
}

void UpdateSession::Start(std::optional<ReleaseVersions> target) {
  util::MutexLock hold(lock_);
  target_ = std::move(target);
  givenUpThrough_ = 0;
}

void UpdateSession::Failed(image::ImageError error) {
  util::MutexLock hold(lock_);
  givenUpThrough_ = handed_;
  failure_ = error;
}

bool UpdateSession::GivenUp(uint64_t ticket, bool last) {
  util::MutexLock hold(lock_);
  if (ticket > givenUpThrough_)
    return false;
  if (last) {
    target_.reset();
    lastOutcome_ = failure_;
    if (phase_ == Phase::kFinishing)
      phase_ = Phase::kIdle;
  }
  return true;
}

std::optional<ReleaseVersions> UpdateSession::End(image::ImageError outcome) {
  util::MutexLock hold(lock_);
  std::optional<ReleaseVersions> target;
  target.swap(target_);
  lastOutcome_ = outcome;
  // The bus thread may already have handed over the next update's chunks: only a finishing update ends.
  if (phase_ == Phase::kFinishing)
    phase_ = Phase::kIdle;
  if (outcome != image::ImageError::kNone)
    return std::nullopt;
  return target;
}

UpdateSession::Phase UpdateSession::CurrentPhase() const {
  util::MutexLock hold(lock_);
  return phase_;
}

image::ImageError UpdateSession::LastOutcome() const {
  util::MutexLock hold(lock_);
  return lastOutcome_;
}

}  // namespace updater
