#include "util/spin_wait.h"

#include <gtest/gtest.h>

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

TEST(SpinWait, GivesUpOnlyAfterItsWindow) {
  const SpinWait spin(microseconds(2000));
  if (spin.Window().count() == 0)
    GTEST_SKIP() << "one processor online: no spinning";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(spin.Until([] { return false; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, microseconds(2000));
}

TEST(SpinWait, SeesAnotherThreadsStoreWithinTheWindow) {
  const SpinWait spin(microseconds(30'000'000));
  if (spin.Window().count() == 0)
    GTEST_SKIP() << "one processor online: no spinning";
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
