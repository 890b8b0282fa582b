#include "updater/settings_inbox.h"

#include <cstring>
#include <new>
#include <utility>

namespace updater {

void SettingsInbox::Queue::DropOldest() {
  Payload& p = items[first];
  bytes -= p.length;
  p.bytes.reset();
  p.length = 0;
  first = (first + 1) % kMaxWaiting;
  --count;
}

SettingsInbox::SettingsInbox(Apply apply, const timer::OneShotFactory& makeTimer)
    : apply_(std::move(apply)),
      waiting_(new (std::nothrow) Queue),
      applying_(new (std::nothrow) Queue),
      usable_(waiting_ != nullptr && applying_ != nullptr),
      timer_(makeTimer(kFirstMs, &SettingsInbox::Expired, this)) {}

SettingsInbox::~SettingsInbox() {
  timer_.reset();
}

bool SettingsInbox::Post(const uint8_t* payload, size_t length) {
  if (payload == nullptr || length > kCapacity || !usable_ || !timer_)
    return false;
  // Copied before the lock: the bus thread holds it only to link the copy in.
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[length > 0 ? length : 1]);
  if (!copy)
    return false;
  std::memcpy(copy.get(), payload, length);
  std::unique_ptr<uint8_t[]> dropped[kMaxWaiting];  // freed after the lock is let go
  size_t nDropped = 0;
  {
    util::MutexLock hold(lock_);
    Queue* q = waiting_.get();
    while (q->count > 0 && (q->count == kMaxWaiting || q->bytes + length > kMaxWaitingBytes)) {
      dropped[nDropped++] = std::move(q->items[q->first].bytes);
      q->DropOldest();
    }
    Payload& slot = q->At(q->count);
    slot.bytes = std::move(copy);
    slot.length = length;
    ++q->count;
    q->bytes += length;
    if (armed_)
      return true;  // the round that is due, or the one that runs, takes it
    armed_ = true;
  }
  // Outside the lock: the timer's own locks may wait for a round that is waiting for this one.
  timer_->SetInterval(kFirstMs);
  timer_->Start();
  return true;
}

void SettingsInbox::Expired(void* self) {
  auto* inbox = static_cast<SettingsInbox*>(self);
  {
    util::MutexLock hold(inbox->lock_);
    if (inbox->waiting_->count == 0) {
      inbox->armed_ = false;
      return;
    }
    std::swap(inbox->waiting_, inbox->applying_);
  }
  Queue& round = *inbox->applying_;
  bool taken = false;
  for (size_t i = round.count; i-- > 0 && !taken;) {
    const Payload& p = round.At(i);
    taken = inbox->apply_(std::span<const uint8_t>(p.bytes.get(), p.length));
  }
  while (round.count > 0)
    round.DropOldest();
  round.first = 0;
  {
    util::MutexLock hold(inbox->lock_);
    if (inbox->waiting_->count == 0) {
      inbox->armed_ = false;
      return;
    }
  }
  // Newer payloads came during the round: they are tried after a pause.
  inbox->timer_->SetInterval(kGapMs);
  inbox->timer_->Start();
}

}  // namespace updater
