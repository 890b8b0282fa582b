#include "app/termination.h"

#include <csignal>

#include "app/readiness_gates.h"

namespace app {

std::atomic<uint8_t> running{1};
static_assert(std::atomic<uint8_t>::is_always_lock_free, "a signal handler may only store lock-free atomics");

void OnTerminationSignal(int /*signal_number*/) {
  CancelSystemReadyWait();
  CancelDeviceDataWait();
  running.store(0, std::memory_order_relaxed);
}

void InstallTerminationHandler() {
  signal(SIGINT, OnTerminationSignal);
  signal(SIGTERM, OnTerminationSignal);
}

}  // namespace app
