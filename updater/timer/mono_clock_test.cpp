#include "updater/timer/mono_clock.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

namespace timer {
namespace {

TEST(MonoClock, ElapsedIsUnsignedDifferenceAcrossTheWrap) {
  struct Case {
    uint32_t start, now, elapsed;
  } cases[] = {
      {100, 350, 250},
      {0, 0, 0},
      {0xFFFFFFF0u, 0x00000010u, 0x20},  // the counter wrapped after ~49.7 days
      {0xFFFFFFFFu, 0u, 1},
      {1, 0, 0xFFFFFFFFu},  // a clock failure (now 0) reads as 0 - start
  };
  for (const Case& c : cases)
    EXPECT_EQ(ElapsedBetween(c.start, c.now), c.elapsed) << c.start << " " << c.now;
}

TEST(MonoClock, MillisecondsAreTruncatedTo32Bits) {
  EXPECT_EQ(MsFromTimespec(1, 999999999), 1999u);  // nanoseconds are truncated, not rounded
  EXPECT_EQ(MsFromTimespec(4294967, 295999999), 0xFFFFFFFFu);
  EXPECT_EQ(MsFromTimespec(4294967, 296000000), 0u);  // 2^32 ms
  EXPECT_EQ(MsFromTimespec(4294968, 0), 704u);
}

TEST(MonoClock, NowFollowsTheMonotonicClock) {
  timespec ts{};
  ASSERT_EQ(clock_gettime(CLOCK_MONOTONIC, &ts), 0);
  const uint32_t reference = MsFromTimespec(ts.tv_sec, ts.tv_nsec);
  const uint32_t start = NowMs();
  EXPECT_LT(ElapsedBetween(reference, start), 1000u);
  usleep(20000);
  const uint32_t elapsed = ElapsedMs(start);
  EXPECT_GE(elapsed, 19u);  // one truncated millisecond either side
  EXPECT_LT(elapsed, 10000u);
}

}  // namespace
}  // namespace timer
