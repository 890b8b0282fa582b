#pragma once
// SpinWait: polls a condition for a short while before a thread parks on a condition variable, for a
// hand-over between two threads that usually meet within microseconds of each other.
//
// Parking costs twice: the thread that wakes a parked one makes a system call (about 6 us on a virtual
// machine), and the parked one runs again only after the scheduler has put it back on a processor (about
// 16 us there). A waiter that polls for a little longer than that meets a partner that comes soon at no
// such cost, and one that comes later is waited for as before, at the price of one spin window of processor
// time. Where the constructing thread may run on one processor only (one online, or an affinity mask of
// one: taskset, a cpuset, the service's CPUAffinity=) the partner cannot run while this thread spins, so
// Until does not spin there. Threads started afterwards inherit that mask.
//
//   util::SpinWait spin(std::chrono::microseconds(50));
//   spin.Until([&] { return ready.load(std::memory_order_acquire); });  // then lock and check for certain
//
// Until's answer is a hint read without a lock: callers take their lock and check again, and park when the
// condition does not hold.

#include <sched.h>
#include <unistd.h>

#include <chrono>

namespace util {

class SpinWait {
 public:
  explicit SpinWait(std::chrono::microseconds window)
      : window_(UsableProcessors() > 1 ? window : std::chrono::microseconds(0)) {}

  // The window in force: zero where the constructing thread may run on one processor only.
  std::chrono::microseconds Window() const { return window_; }

  // Polls `ready` until it returns true (true) or the window has passed (false). `ready` is called at least
  // once.
  template <typename Ready>
  bool Until(Ready ready) const {
    if (ready())
      return true;
    if (window_.count() == 0)
      return false;
    const auto deadline = std::chrono::steady_clock::now() + window_;
    for (unsigned polls = 1;; ++polls) {
      Relax();
      if (ready())
        return true;
      if (polls % 32 == 0 && std::chrono::steady_clock::now() >= deadline)
        return false;
    }
  }

 private:
  // The processors the calling thread may run on: its affinity mask, or those online when it cannot be read.
  static long UsableProcessors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
      return CPU_COUNT(&allowed);
    return sysconf(_SC_NPROCESSORS_ONLN);
  }

  // Tells the processor that this is a spin loop: it saves power and lets a sibling hardware thread run.
  static void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__arm__) || defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
  }

  const std::chrono::microseconds window_;
};

}  // namespace util
