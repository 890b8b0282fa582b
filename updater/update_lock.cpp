#include "updater/update_lock.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "log/log.h"
#include "updater/timer/mono_clock.h"

namespace updater {

namespace {
constexpr useconds_t kRetryUs = 10000;
}  // namespace

UpdateLock::UpdateLock(timer::OneShotFactory makeTimer) : makeTimer_(std::move(makeTimer)) {}

UpdateLock::~UpdateLock() {
  // The timer first: its callback takes lock_ and must not outlive it.
  abandon_.reset();
  Release();
}

bool UpdateLock::Hold(const char* path) {
  if (!abandon_)
    abandon_ = makeTimer_(kAbandonAfterMs, &UpdateLock::OnAbandoned, this);
  {
    util::MutexLock hold(lock_);
    if (!partition_.Held()) {
      platform::PartitionLock::Result result;
      const uint32_t start = timer::NowMs();
      while ((result = partition_.TryLock(path)) == platform::PartitionLock::Result::kBusy &&
             timer::ElapsedMs(start) < kWaitMs) {
        usleep(kRetryUs);
      }
      if (result == platform::PartitionLock::Result::kBusy) {
        if (!std::exchange(complained_, true))
          LOG_E("Fallback partition '%s' is locked by another process: not written", path);
        return false;
      }
      // A path that names no partition (missing, a directory, a FIFO) is reported by the writer, with the
      // call that failed; a lock on it would mean nothing, so only other failures are said here.
      const int error = partition_.Error();
      if (result == platform::PartitionLock::Result::kFailed && error != ENOTBLK && error != ENOENT &&
          !std::exchange(complained_, true))
        LOG_E("Cannot lock the fallback partition '%s': %s", path, std::strerror(error));
    }
  }
  // Outside lock_: the timer's own locks are never taken under it.
  if (abandon_)
    abandon_->Start();
  return true;
}

void UpdateLock::Release() {
  util::MutexLock hold(lock_);
  partition_.Unlock();
  complained_ = false;
}

bool UpdateLock::Held() const {
  util::MutexLock hold(lock_);
  return partition_.Held();
}

void UpdateLock::OnAbandoned(void* self) {
  auto* me = static_cast<UpdateLock*>(self);
  util::MutexLock hold(me->lock_);
  // (A chunk that restarts the countdown just as it expires may lose the lock here; the next chunk takes
  // it again.)
  if (!me->partition_.Held())
    return;
  LOG_I("No chunk for %u s: the update is abandoned, the fallback partition unlocked",
        kAbandonAfterMs / 1000);
  me->partition_.Unlock();
  me->complained_ = false;
}

}  // namespace updater
