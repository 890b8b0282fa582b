#include "updater/timer/mono_clock.h"

#include <time.h>

namespace timer {

uint32_t NowMs() {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
    return 0;
  return MsFromTimespec(ts.tv_sec, ts.tv_nsec);
}

uint32_t ElapsedMs(uint32_t start) {
  return ElapsedBetween(start, NowMs());
}

}  // namespace timer
