#include "updater/block_hasher.h"

#include <cstring>
#include <new>

namespace updater {

BlockHasher::~BlockHasher() {
  if (!thread_.Started())
    return;
  {
    util::MutexLock hold(lock_);
    stop_ = true;
  }
  blockReady_.NotifyOne();
  thread_.Join();
}

void BlockHasher::ThreadBody(void* self) {
  static_cast<BlockHasher*>(self)->Run();
}

void BlockHasher::Run() {
  util::MutexLock hold(lock_);
  for (;;) {
    blockReady_.Wait(hold, [this]() REQUIRES(lock_) { return pending_ || stop_; });
    if (pending_) {
      // Under the lock: the owner has nothing to do with the check or the buffer until this block is hashed.
      if (check_)
        check_->Update(buffer_.get(), image::kBlockSize);
      pending_ = false;
      blockHashed_.NotifyOne();
      continue;
    }
    return;
  }
}

void BlockHasher::WaitIdle(util::MutexLock& hold) {
  blockHashed_.Wait(hold, [this]() REQUIRES(lock_) { return !pending_; });
}

void BlockHasher::Restart(const image::ImageTrust& trust) {
  if (!threadTried_) {
    // Once: without its buffer or its thread every block is hashed by Add itself.
    threadTried_ = true;
    auto buffer = std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[image::kBlockSize]);
    if (buffer) {
      {
        util::MutexLock hold(lock_);
        buffer_ = std::move(buffer);
      }
      if (!thread_.Start("block-digest", ThreadBody, this)) {
        util::MutexLock hold(lock_);
        buffer_.reset();
      }
    }
  }
  util::MutexLock hold(lock_);
  WaitIdle(hold);
  check_.emplace(trust);
}

void BlockHasher::Drop() {
  util::MutexLock hold(lock_);
  WaitIdle(hold);
  check_.reset();
}

void BlockHasher::Add(const uint8_t* block) {
  util::MutexLock hold(lock_);
  WaitIdle(hold);
  if (!check_)
    return;
  if (!buffer_) {
    check_->Update(block, image::kBlockSize);
    return;
  }
  std::memcpy(buffer_.get(), block, image::kBlockSize);
  pending_ = true;
  hold.Unlock();
  blockReady_.NotifyOne();
}

image::ImageCheck* BlockHasher::Finished() {
  util::MutexLock hold(lock_);
  WaitIdle(hold);
  return check_ ? &*check_ : nullptr;
}

}  // namespace updater
