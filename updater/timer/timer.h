#pragma once
// Timer: calls `callback(argument)` on a thread of its own ("timer") each time its interval has elapsed on
// the monotonic clock, with a resolution of 8 ms. A plain Timer re-arms itself after each expiry (periodic);
// OneShotTimer fires once per Start.
//
// Thread-safe: Start and SetInterval may be called from any thread, including from inside the callback.
// The callback runs on the timer thread, concurrently with everything else, and does its own locking.
// The destructor waits for a running callback and must not be called from the timer's own callback.
//
// Each timer owns one thread for its whole life. While stopped the thread blocks on a gate and uses no
// processor time; while counting it wakes every 8 ms, so an expiry is late by at most about 8 ms.
// When the thread cannot be created the constructor reports it with perror and leaves an inert timer: it
// never fires and its destructor has nothing to wait for.

#include <atomic>
#include <cstdint>

#include "updater/timer/one_shot.h"
#include "util/mutex.h"
#include "util/named_thread.h"
#include "util/thread_annotations.h"

namespace timer {

class Timer {
 public:
  using Callback = void (*)(void* argument);

  // The timer starts stopped; returns once its thread is waiting on the gate.
  Timer(uint32_t interval_ms, Callback callback, void* argument);
  virtual ~Timer();

  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Arms a stopped timer; on a counting timer restarts the countdown from now.
  virtual void Start() EXCLUDES(stateLock_, gateLock_);

  // Used from the next countdown on; to reschedule, call SetInterval and then Start.
  void SetInterval(uint32_t ms) { intervalMs_.store(ms, std::memory_order_relaxed); }

  // False when the thread could not be created (the timer is inert).
  bool HasThread() const { return thread_.Started(); }

 protected:
  // Called on the timer thread at each expiry, just before the callback. Does nothing here.
  virtual void OnElapsed() {}

  // Marks the timer stopped: after the current expiry the thread waits for the next Start.
  void SetStopped() { stopped_.store(1); }

  // Ends and joins the timer thread; idempotent. A class that overrides OnElapsed calls it first thing in its
  // destructor, so the thread never calls into a partly destroyed object.
  void Shutdown() EXCLUDES(stateLock_, gateLock_);

 private:
  static void ThreadMain(void* self);
  void Run() EXCLUDES(handshakeLock_, gateLock_);
  void OpenGate() EXCLUDES(gateLock_);
  void PassGate(bool wait_until_open) EXCLUDES(gateLock_);

  const Callback callback_;
  void* const argument_;
  util::NamedThread thread_;
  bool shutDown_ = false;

  // Start and Shutdown change stopped_ and restartRequested_ under it, so the pair changes together. The
  // timer thread reads both (and the expiry clears stopped_) without it: they are atomics, not guarded.
  util::Mutex stateLock_;

  util::Mutex handshakeLock_;  // the constructor waits until the thread has armed the gate
  util::ConditionVariable handshakeCv_;
  bool threadReady_ GUARDED_BY(handshakeLock_) = false;

  util::Mutex gateLock_;  // binary gate: opening an open gate leaves it open once
  util::ConditionVariable gateCv_;
  bool gateOpen_ GUARDED_BY(gateLock_) = false;

  std::atomic<uint8_t> restartRequested_{0};
  std::atomic<uint8_t> stopped_{0};
  std::atomic<std::atomic<uint8_t>*> alive_{nullptr};  // a flag on the thread's stack; cleared to end it
  std::atomic<uint32_t> intervalMs_;
};

// Fires once per Start: the expiry stops it before the callback runs, so a Start from inside the callback
// arms it again.
class OneShotTimer : public Timer, public OneShot {
 public:
  using Timer::Timer;
  ~OneShotTimer() override;

  void Start() override { Timer::Start(); }
  void SetInterval(uint32_t ms) override { Timer::SetInterval(ms); }

 protected:
  void OnElapsed() override;
};

}  // namespace timer
