#pragma once
// SettingsInbox: the settings payloads not yet applied, newest last, and the one-shot timer on whose thread
// they are applied. The bus thread only copies a payload in and goes back to its socket; parsing and
// applying (a large JSON text takes a fraction of a millisecond) happen on the timer's thread, so a flood of
// settings never holds up the chunks that share the process's one broker connection (the broker drops what
// a slow reader leaves in its queue, chunks included).
//
// Only the newest payload that is taken matters: a refused payload (not JSON, a level above 7, a text too
// long) changes nothing, and each taken one replaces the whole section. So the waiting payloads are tried
// newest first, and the first one that `apply` takes ends the round: the ones before it are skipped, with
// the same outcome as applying every payload in turn. At most kMaxWaiting payloads and kMaxWaitingBytes
// wait; beyond that the oldest give way (the newest is always kept). A payload posted while none waits is
// applied after kFirstMs; ones posted while a round runs wait kGapMs after it, so a flood keeps the applying
// thread busy for a small share of one processor.
//
// Thread-safe: `Post` from any thread (the bus thread); `apply` runs on the timer's thread (or a test's, for
// a timer it fires by hand), one call at a time. The destructor ends the timer, waiting for a round that
// runs; payloads still waiting are dropped.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "updater/timer/one_shot.h"
#include "util/mutex.h"
#include "util/thread_annotations.h"

namespace updater {

class SettingsInbox {
 public:
  // True when the payload was taken (its settings are in force now); false when it was refused.
  using Apply = std::function<bool(std::span<const uint8_t> payload)>;

  static constexpr size_t kCapacity = 64 * 1024;  // longer payloads are refused unread
  static constexpr size_t kMaxWaiting = 64;
  static constexpr size_t kMaxWaitingBytes = 4 * kCapacity;
  static constexpr uint32_t kFirstMs = 1;
  static constexpr uint32_t kGapMs = 10;

  explicit SettingsInbox(Apply apply, const timer::OneShotFactory& makeTimer = timer::MakeOneShotTimer);
  ~SettingsInbox();
  SettingsInbox(const SettingsInbox&) = delete;
  SettingsInbox& operator=(const SettingsInbox&) = delete;

  // Keeps a copy of `length` bytes as the newest payload and arms the timer unless it is armed. False, and
  // nothing changes, when the payload is null, longer than kCapacity or no memory is left for its copy.
  bool Post(const uint8_t* payload, size_t length) EXCLUDES(lock_);

 private:
  struct Payload {
    std::unique_ptr<uint8_t[]> bytes;
    size_t length = 0;
  };
  // The waiting payloads, oldest first, in a fixed ring.
  struct Queue {
    Payload items[kMaxWaiting];
    size_t first = 0;
    size_t count = 0;
    size_t bytes = 0;
    Payload& At(size_t i) { return items[(first + i) % kMaxWaiting]; }
    void DropOldest();
  };

  static void Expired(void* self);

  const Apply apply_;
  util::Mutex lock_;
  std::unique_ptr<Queue> waiting_ GUARDED_BY(lock_);
  // Set from the Post that arms the timer until a round finds nothing waiting.
  bool armed_ GUARDED_BY(lock_) = false;
  // The round's payloads: the timer's thread's own, swapped with waiting_ under the lock.
  std::unique_ptr<Queue> applying_;
  // Both queues could be made (set once, before any other thread sees the inbox).
  const bool usable_;
  std::unique_ptr<timer::OneShot> timer_;  // last: ended first, while the rest still exists
};

}  // namespace updater
