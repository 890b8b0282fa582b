#pragma once
// ManualOneShot: a one-shot timer that never runs on its own; the test fires it. ManualTimers is the factory
// to hand a component (`BusClient`, `SettingsStorage`) and keeps every timer it made, so a test can arm-check
// and fire them. Fire runs the callback on the test's own thread, as the timer thread would.

#include <cstdint>
#include <memory>
#include <vector>

#include "updater/timer/one_shot.h"

namespace testsupport {

class ManualOneShot : public timer::OneShot {
 public:
  ManualOneShot(uint32_t interval_ms, Callback callback, void* argument)
      : interval_ms_(interval_ms), callback_(callback), argument_(argument) {}

  void Start() override {
    running_ = true;
    ++starts_;
  }
  void SetInterval(uint32_t ms) override { interval_ms_ = ms; }

  // Expires the timer now if it is armed: stops it, then runs the callback. False when it was not armed.
  bool Fire() {
    if (!running_)
      return false;
    running_ = false;
    callback_(argument_);
    return true;
  }

  bool IsRunning() const { return running_; }
  uint32_t Interval() const { return interval_ms_; }
  int Starts() const { return starts_; }

 private:
  uint32_t interval_ms_;
  Callback callback_;
  void* argument_;
  bool running_ = false;
  int starts_ = 0;
};

class ManualTimers {
 public:
  // The factory to pass; the timers stay owned by the component, this keeps plain pointers to them.
  timer::OneShotFactory Factory() {
    return [this](uint32_t interval_ms, timer::OneShot::Callback callback, void* argument) {
      auto made = std::make_unique<ManualOneShot>(interval_ms, callback, argument);
      made_.push_back(made.get());
      return std::unique_ptr<timer::OneShot>(std::move(made));
    };
  }

  // The `index`th timer made (valid while its component lives).
  ManualOneShot& At(size_t index) { return *made_.at(index); }
  size_t Count() const { return made_.size(); }

 private:
  std::vector<ManualOneShot*> made_;
};

}  // namespace testsupport
