#include "updater/timer/timer.h"

#include <unistd.h>

#include <cassert>
#include <cstdio>

#include "updater/timer/mono_clock.h"

namespace timer {

namespace {
constexpr useconds_t kTickUs = 8000;
}  // namespace

Timer::Timer(uint32_t interval_ms, Callback callback, void* argument)
    : callback_(callback), argument_(argument), intervalMs_(interval_ms) {
  {
    util::MutexLock state(stateLock_);
    stopped_.store(1);
    restartRequested_.store(1);
  }
  if (!thread_.Start("timer", &Timer::ThreadMain, this)) {
    perror("Timer::Timer pthread_create");  // Start leaves the cause in errno
    return;
  }
  util::MutexLock handshake(handshakeLock_);
  handshakeCv_.Wait(handshake, [this]() REQUIRES(handshakeLock_) { return threadReady_; });
}

Timer::~Timer() {
  Shutdown();
}

void Timer::Shutdown() {
  if (shutDown_)
    return;
  shutDown_ = true;
  assert(!thread_.IsCurrentThread());
  if (std::atomic<uint8_t>* alive = alive_.load())
    alive->store(0);
  {
    util::MutexLock state(stateLock_);
    stopped_.store(1);
    restartRequested_.store(1);
  }
  OpenGate();
  thread_.Join();
}

void Timer::Start() {
  {
    util::MutexLock state(stateLock_);
    stopped_.store(0);
    restartRequested_.store(1);
  }
  OpenGate();
}

void Timer::OpenGate() {
  {
    util::MutexLock gate(gateLock_);
    gateOpen_ = true;
  }
  gateCv_.NotifyOne();
}

void Timer::PassGate(bool wait_until_open) {
  util::MutexLock gate(gateLock_);
  if (wait_until_open)
    gateCv_.Wait(gate, [this]() REQUIRES(gateLock_) { return gateOpen_; });
  gateOpen_ = false;
}

void Timer::ThreadMain(void* self) {
  static_cast<Timer*>(self)->Run();
}

void Timer::Run() {
  std::atomic<uint8_t> alive{1};
  alive_.store(&alive);
  {
    util::MutexLock gate(gateLock_);
    gateOpen_ = false;  // the thread holds the gate until the first Start
  }
  {
    util::MutexLock handshake(handshakeLock_);
    threadReady_ = true;
  }
  handshakeCv_.NotifyOne();

  for (;;) {
    if (alive.load() == 0)
      break;
    PassGate(stopped_.load() != 0);
    if (alive.load() == 0)
      break;

    const uint32_t start = NowMs();
    const uint32_t interval = intervalMs_.load(std::memory_order_relaxed);
    while (restartRequested_.load() == 0 && ElapsedMs(start) < interval)
      usleep(kTickUs);
    if (restartRequested_.load() != 0) {
      restartRequested_.store(0);  // Start (or the destructor) asked for a new countdown
      continue;
    }
    if (alive.load() == 0)
      continue;

    OnElapsed();
    if (callback_)
      callback_(argument_);
  }
}

OneShotTimer::~OneShotTimer() {
  Shutdown();
}

void OneShotTimer::OnElapsed() {
  SetStopped();
}

std::unique_ptr<OneShot> MakeOneShotTimer(uint32_t interval_ms, OneShot::Callback callback, void* argument) {
  return std::make_unique<OneShotTimer>(interval_ms, callback, argument);
}

}  // namespace timer
