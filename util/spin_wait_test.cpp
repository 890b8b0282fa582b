#include "util/spin_wait.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace util {
namespace {

using std::chrono::microseconds;

TEST(SpinWait, AConditionThatHoldsIsSeenAtOnceWhateverTheWindow) {
  for (const microseconds window : {microseconds(0), microseconds(50)}) {
    int calls = 0;
    EXPECT_TRUE(SpinWait(window).Until([&] { return ++calls > 0; }));
    EXPECT_EQ(calls, 1);
  }
}

// A thread confined to one processor (taskset, a cpuset) spins for nothing there, however many are online.
TEST(SpinWait, NoWindowForAThreadThatMayRunOnOneProcessorOnly) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &saved))
    ++first;
  ASSERT_LT(first, CPU_SETSIZE);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const SpinWait confined(microseconds(50));
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(confined.Window().count(), 0);
  int calls = 0;
  EXPECT_FALSE(confined.Until([&] { return ++calls > 1; }));
  EXPECT_EQ(calls, 1);
}

TEST(SpinWait, GivesUpOnlyAfterItsWindow) {
  const SpinWait spin(microseconds(2000));
  if (spin.Window().count() == 0)
    GTEST_SKIP() << "one processor to run on: no spinning";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(spin.Until([] { return false; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, microseconds(2000));
}

TEST(SpinWait, SeesAnotherThreadsStoreWithinTheWindow) {
  const SpinWait spin(microseconds(30'000'000));
  if (spin.Window().count() == 0)
    GTEST_SKIP() << "one processor to run on: no spinning";
  std::atomic<bool> ready{false};
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ready.store(true, std::memory_order_release);
  });
  EXPECT_TRUE(spin.Until([&] { return ready.load(std::memory_order_acquire); }));
  setter.join();
}

}  // namespace
}  // namespace util
