#include "updater/timer/timer.h"

#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>

#include "updater/timer/mono_clock.h"

namespace timer {

namespace {
constexpr useconds_t kTickUs = 8000;
timer_internal::ThreadCreateFn g_create_thread = nullptr;
}  // namespace

void timer_internal::SetThreadCreateForTest(ThreadCreateFn create) {
  g_create_thread = create;
}

Timer::Timer(uint32_t interval_ms, Callback callback, void* argument)
    : callback_(callback), argument_(argument), interval_ms_(interval_ms) {
  {
    std::lock_guard<std::recursive_mutex> state(state_lock_);
    stopped_.store(1);
    restart_requested_.store(1);
  }
  auto create = g_create_thread ? g_create_thread : pthread_create;
  const int rc = create(&thread_, nullptr, &Timer::ThreadMain, this);
  if (rc != 0) {
    errno = rc;  // pthread_create reports through its result, perror reads errno
    perror("Timer::Timer pthread_create");
    return;
  }
  has_thread_ = true;
  std::unique_lock<std::mutex> handshake(handshake_lock_);
  handshake_cv_.wait(handshake, [this] { return thread_ready_; });
}

Timer::~Timer() {
  Shutdown();
}

void Timer::Shutdown() {
  if (shut_down_)
    return;
  shut_down_ = true;
  assert(!has_thread_ || !pthread_equal(thread_, pthread_self()));
  if (std::atomic<uint8_t>* alive = alive_.load())
    alive->store(0);
  {
    std::lock_guard<std::recursive_mutex> state(state_lock_);
    stopped_.store(1);
    restart_requested_.store(1);
  }
  OpenGate();
  if (has_thread_)
    pthread_join(thread_, nullptr);
}

void Timer::Start() {
  {
    std::lock_guard<std::recursive_mutex> state(state_lock_);
    stopped_.store(0);
    restart_requested_.store(1);
  }
  OpenGate();
}

void Timer::OpenGate() {
  {
    std::lock_guard<std::mutex> gate(gate_lock_);
    gate_open_ = true;
  }
  gate_cv_.notify_one();
}

void Timer::PassGate(bool wait_until_open) {
  std::unique_lock<std::mutex> gate(gate_lock_);
  if (wait_until_open)
    gate_cv_.wait(gate, [this] { return gate_open_; });
  gate_open_ = false;
}

void* Timer::ThreadMain(void* self) {
  pthread_setname_np(pthread_self(), "timer");
  static_cast<Timer*>(self)->Run();
  return nullptr;
}

void Timer::Run() {
  std::atomic<uint8_t> alive{1};
  alive_.store(&alive);
  {
    std::lock_guard<std::mutex> gate(gate_lock_);
    gate_open_ = false;  // the thread holds the gate until the first Start
  }
  {
    std::lock_guard<std::mutex> handshake(handshake_lock_);
    thread_ready_ = true;
  }
  handshake_cv_.notify_one();

  for (;;) {
    if (alive.load() == 0)
      break;
    PassGate(stopped_.load() != 0);
    if (alive.load() == 0)
      break;

    const uint32_t start = NowMs();
    const uint32_t interval = interval_ms_.load(std::memory_order_relaxed);
    while (restart_requested_.load() == 0 && ElapsedMs(start) < interval)
      usleep(kTickUs);
    if (restart_requested_.load() != 0) {
      restart_requested_.store(0);  // Start (or the destructor) asked for a new countdown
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
