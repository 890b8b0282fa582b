#pragma once
// OneShot: what a component needs of its one-shot timer, so that tests can hand it one they fire by hand.
// The real one is OneShotTimer (timer.h); a component takes a OneShotFactory and makes its timers through it.
// Start and SetInterval may be called from any thread; the callback runs on the timer's own thread.

#include <cstdint>
#include <functional>
#include <memory>

namespace timer {

class OneShot {
 public:
  using Callback = void (*)(void* argument);

  virtual ~OneShot() = default;

  // Arms the timer; on a counting timer restarts the countdown from now.
  virtual void Start() = 0;

  // Used from the next countdown on.
  virtual void SetInterval(uint32_t ms) = 0;
};

// Makes a stopped one-shot timer that calls `callback(argument)` at each expiry.
using OneShotFactory =
    std::function<std::unique_ptr<OneShot>(uint32_t interval_ms, OneShot::Callback callback, void* argument)>;

// The factory of real timers (OneShotTimer).
std::unique_ptr<OneShot> MakeOneShotTimer(uint32_t interval_ms, OneShot::Callback callback, void* argument);

}  // namespace timer
