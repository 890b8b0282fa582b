#pragma once
// SettingsInbox: the newest settings payload not yet applied, and the one-shot timer on whose thread it is
// applied. The bus thread only copies a payload in and goes back to its socket; parsing and applying (a
// large JSON text takes a fraction of a millisecond) happen on the timer's thread, so a flood of settings
// never holds up the chunks that share the process's one broker connection (the broker drops what a slow
// reader leaves in its queue, chunks included).
//
// Only the newest payload matters: one posted while another waits replaces it, so however fast payloads
// come, the last one is applied and the ones before it that were never applied are skipped. A payload
// posted while none waits is applied after kFirstMs; one posted while another is being applied waits kGapMs
// after that apply, so a flood keeps the applying thread busy for a small share of one processor.
//
// Thread-safe: `Post` from any thread (the bus thread); `apply` runs on the timer's thread (or a test's, for
// a timer it fires by hand), one call at a time. The destructor ends the timer, waiting for an apply that
// runs; a payload still waiting is dropped.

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
  using Apply = std::function<void(std::span<const uint8_t> payload)>;

  static constexpr size_t kCapacity = 64 * 1024;  // longer payloads are refused unread
  static constexpr uint32_t kFirstMs = 1;
  static constexpr uint32_t kGapMs = 10;

  explicit SettingsInbox(Apply apply, const timer::OneShotFactory& makeTimer = timer::MakeOneShotTimer);
  ~SettingsInbox();
  SettingsInbox(const SettingsInbox&) = delete;
  SettingsInbox& operator=(const SettingsInbox&) = delete;

  // Keeps a copy of `length` bytes as the newest payload (replacing one that waits) and arms the timer
  // unless it is armed. False, and nothing changes, when the payload is null or longer than kCapacity (or the
  // inbox has no buffers).
  bool Post(const uint8_t* payload, size_t length) EXCLUDES(lock_);

 private:
  static void Expired(void* self);

  const Apply apply_;
  util::Mutex lock_;
  std::unique_ptr<uint8_t[]> waiting_ GUARDED_BY(lock_);
  size_t waitingLength_ GUARDED_BY(lock_) = 0;
  bool hasWaiting_ GUARDED_BY(lock_) = false;
  // Set from the Post that arms the timer until an expiry finds nothing waiting.
  bool armed_ GUARDED_BY(lock_) = false;
  // The payload being applied: the timer's thread's own, swapped with waiting_ under the lock.
  std::unique_ptr<uint8_t[]> applying_;
  std::unique_ptr<timer::OneShot> timer_;  // last: ended first, while the rest still exists
};

}  // namespace updater
