#include "updater/settings_inbox.h"

#include <cstring>
#include <new>
#include <utility>

namespace updater {

SettingsInbox::SettingsInbox(Apply apply, const timer::OneShotFactory& makeTimer)
    : apply_(std::move(apply)),
      waiting_(new (std::nothrow) uint8_t[kCapacity]),
      applying_(new (std::nothrow) uint8_t[kCapacity]),
      timer_(makeTimer(kFirstMs, &SettingsInbox::Expired, this)) {}

SettingsInbox::~SettingsInbox() {
  timer_.reset();
}

bool SettingsInbox::Post(const uint8_t* payload, size_t length) {
  if (payload == nullptr || length > kCapacity || !applying_ || !timer_)
    return false;
  {
    util::MutexLock hold(lock_);
    if (!waiting_)
      return false;
    std::memcpy(waiting_.get(), payload, length);
    waitingLength_ = length;
    hasWaiting_ = true;
    if (armed_)
      return true;  // the expiry, or the apply that runs, takes it
    armed_ = true;
  }
  // Outside the lock: the timer's own locks may wait for an expiry that is waiting for this one.
  timer_->SetInterval(kFirstMs);
  timer_->Start();
  return true;
}

void SettingsInbox::Expired(void* self) {
  auto* inbox = static_cast<SettingsInbox*>(self);
  size_t length = 0;
  {
    util::MutexLock hold(inbox->lock_);
    if (!inbox->hasWaiting_) {
      inbox->armed_ = false;
      return;
    }
    std::swap(inbox->waiting_, inbox->applying_);
    length = inbox->waitingLength_;
    inbox->hasWaiting_ = false;
  }
  inbox->apply_(std::span<const uint8_t>(inbox->applying_.get(), length));
  {
    util::MutexLock hold(inbox->lock_);
    if (!inbox->hasWaiting_) {
      inbox->armed_ = false;
      return;
    }
  }
  // A newer payload came during the apply: it is applied after a pause.
  inbox->timer_->SetInterval(kGapMs);
  inbox->timer_->Start();
}

}  // namespace updater
