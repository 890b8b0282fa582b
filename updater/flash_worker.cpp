#include "updater/flash_worker.h"

#include <cstring>
#include <new>
#include <utility>

namespace updater {

FlashWorker::FlashWorker(Writer& writer) : writer_(writer) {}

FlashWorker::~FlashWorker() {
  Stop();
}

bool FlashWorker::Start() {
  if (thread_.Started())
    return true;
  if (!buffers_)
    buffers_.reset(new (std::nothrow) uint8_t[2 * kRoom]);
  if (!buffers_)
    return false;
  {
    util::MutexLock hold(lock_);
    stop_ = false;
  }
  return thread_.Start("flash-worker", ThreadBody, this);
}

void FlashWorker::ThreadBody(void* self) {
  static_cast<FlashWorker*>(self)->Run();
}

void FlashWorker::Run() {
  util::MutexLock hold(lock_);
  for (;;) {
    // A chunk handed over before the stop is still written.
    workReady_.Wait(hold, [this]() REQUIRES(lock_) { return workPending_ || stop_; });
    if (!workPending_)
      break;
    workPending_ = false;
    busy_ = true;
    const uint8_t* const message = pendingMessage_;
    const bool setsTarget = pendingSetsTarget_;
    std::optional<ReleaseVersions> target = std::move(pendingTarget_);
    hold.Unlock();
    workTaken_.NotifyOne();
    writer_.WriteChunk(std::span<const uint8_t>(message, chunk::kMessageSize),
                       setsTarget ? &target : nullptr);
    hold.Lock();
    busy_ = false;
  }
}

const uint8_t* FlashWorker::Fill(const uint8_t* message) {
  uint8_t* const room = buffers_.get() + static_cast<size_t>(fillSlot_) * kRoom;
  const uintptr_t distance =
      (reinterpret_cast<uintptr_t>(room) - reinterpret_cast<uintptr_t>(message)) % kPage;
  uint8_t* const copy = room + (kPage + kPage / 2 - distance) % kPage;
  memcpy(copy, message, chunk::kMessageSize);
  filled_ = copy;
  return copy;
}

void FlashWorker::HandOver(std::optional<ReleaseVersions>* newTarget) {
  const uint8_t* const message = filled_;
  fillSlot_ ^= 1;
  util::MutexLock hold(lock_);
  // A chunk handed to an idle worker may not have been taken yet: it is taken before this one.
  workTaken_.Wait(hold, [this]() REQUIRES(lock_) { return !workPending_; });
  const bool previousBlockInHand = busy_;
  workPending_ = true;
  pendingMessage_ = message;
  pendingSetsTarget_ = newTarget != nullptr;
  pendingTarget_ = newTarget ? std::move(*newTarget) : std::nullopt;
  workReady_.NotifyOne();
  // An idle worker has written every earlier block: no need to wait for its wake-up. A busy one takes this
  // chunk only once its block is written, which is what paces the sender.
  if (previousBlockInHand)
    workTaken_.Wait(hold, [this]() REQUIRES(lock_) { return !workPending_; });
}

void FlashWorker::Stop() {
  if (!thread_.Started())
    return;
  {
    util::MutexLock hold(lock_);
    stop_ = true;
  }
  workReady_.NotifyOne();
  thread_.Join();
}

}  // namespace updater
