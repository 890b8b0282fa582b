#include "updater/flash_worker.h"

#include <cstring>
#include <new>
#include <utility>

#include "util/crc32_copy.h"

namespace updater {

FlashWorker::FlashWorker(Writer& writer, std::chrono::microseconds spinWindow)
    : writer_(writer), spin_(spinWindow) {}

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
  for (;;) {
    spin_.Until([this] {
      return workPending_.load(std::memory_order_acquire) || stop_.load(std::memory_order_acquire);
    });
    util::MutexLock hold(lock_);
    // A chunk handed over before the stop is still written.
    workerParked_ = true;
    workReady_.Wait(hold, [this]() REQUIRES(lock_) { return workPending_ || stop_; });
    workerParked_ = false;
    if (!workPending_)
      break;
    workPending_ = false;
    busy_ = true;
    const uint8_t* const message = pendingMessage_;
    UpdateJob job = std::move(pendingJob_);
    const bool wakeProducer = producerParked_;
    hold.Unlock();
    if (wakeProducer)
      workTaken_.NotifyOne();
    writer_.WriteChunk(message + chunk::kHeaderSize, job);
    hold.Lock();
    busy_ = false;
  }
}

void FlashWorker::ParkUntilTaken(util::MutexLock& hold) {
  producerParked_ = true;
  workTaken_.Wait(hold, [this]() REQUIRES(lock_) { return !workPending_; });
  producerParked_ = false;
}

FlashWorker::Filled FlashWorker::Fill(const uint8_t* message) {
  util::ThreadCheckerScope asProducer(producer_);
  uint8_t* const room = buffers_.get() + static_cast<size_t>(fillSlot_) * kRoom;
  const uintptr_t distance =
      (reinterpret_cast<uintptr_t>(room) - reinterpret_cast<uintptr_t>(message)) % kPage;
  uint8_t* copy = room + (kPage + kPage / 2 - distance) % kPage;
  copy += (16 - (reinterpret_cast<uintptr_t>(copy) + chunk::kHeaderSize) % 16) % 16;
  memcpy(copy, message, chunk::kHeaderSize);
  const uint32_t crc =
      util::Crc32Copy(0, copy + chunk::kHeaderSize, message + chunk::kHeaderSize, chunk::kDataSize);
  filled_ = copy;
  return {copy, crc};
}

void FlashWorker::HandOver(UpdateJob job) {
  util::ThreadCheckerScope asProducer(producer_);
  const uint8_t* const message = filled_;
  fillSlot_ ^= 1;
  const auto taken = [this] { return !workPending_.load(std::memory_order_acquire); };
  // A chunk handed to an idle worker may not have been taken yet: it is taken before this one.
  spin_.Until(taken);
  util::MutexLock hold(lock_);
  ParkUntilTaken(hold);
  const bool previousBlockInHand = busy_;
  workPending_ = true;
  pendingMessage_ = message;
  pendingJob_ = std::move(job);
  const bool wakeWorker = workerParked_;
  hold.Unlock();
  if (wakeWorker)
    workReady_.NotifyOne();
  // An idle worker has written every earlier block: no need to wait for its wake-up. A busy one takes this
  // chunk only once its block is written, which is what paces the sender.
  if (previousBlockInHand) {
    spin_.Until(taken);
    hold.Lock();
    ParkUntilTaken(hold);
    hold.Unlock();
  }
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
