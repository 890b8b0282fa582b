#include "updater/timer/timer.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "util/named_thread.h"

namespace timer {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Deadlines are generous (a loaded 2-core machine); lower bounds are what the timer promises, less the
// millisecond the clock truncates.
constexpr milliseconds kDeadline{5000};
constexpr milliseconds kTruncation{2};

// Records every expiry; `action` runs inside the callback on the timer thread.
struct Probe {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Clock::time_point> fires;
  std::function<void()> action;

  static void Fire(void* self) {
    auto* p = static_cast<Probe*>(self);
    if (p->action)
      p->action();
    {
      std::lock_guard<std::mutex> g(p->lock);
      p->fires.push_back(Clock::now());
    }
    p->changed.notify_all();
  }
  bool WaitFor(size_t count, milliseconds limit = kDeadline) {
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, limit, [&] { return fires.size() >= count; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(lock);
    return fires.size();
  }
  Clock::time_point At(size_t i) {
    std::lock_guard<std::mutex> g(lock);
    return fires.at(i);
  }
};

// Destroys the timer on a helper thread; a destructor that hangs fails the test run instead of blocking it.
milliseconds DestroyWithin(std::unique_ptr<Timer> timer, milliseconds limit = kDeadline) {
  const auto start = Clock::now();
  auto done = std::async(std::launch::async, [t = std::move(timer)]() mutable { t.reset(); });
  if (done.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "timer destructor did not return within " << limit.count() << " ms";
    std::_Exit(1);
  }
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

milliseconds Since(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<milliseconds>(to - from);
}

TEST(Timer, NeverStartedNeverFiresAndEndsPromptly) {
  Probe probe;
  auto timer = std::make_unique<OneShotTimer>(20, &Probe::Fire, &probe);
  EXPECT_TRUE(timer->HasThread());
  timer->SetInterval(10);  // alone it arms nothing
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_LT(DestroyWithin(std::move(timer)).count(), 1000);
  EXPECT_EQ(probe.Count(), 0u);
}

TEST(Timer, OneShotFiresOnceAfterItsInterval) {
  Probe probe;
  OneShotTimer timer(100, &Probe::Fire, &probe);
  const auto start = Clock::now();
  timer.Start();
  ASSERT_TRUE(probe.WaitFor(1));
  EXPECT_GE(Since(start, probe.At(0)), milliseconds(100) - kTruncation);
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(probe.Count(), 1u);
}

TEST(Timer, StartDuringCountdownPushesTheExpiryBack) {
  Probe probe;
  OneShotTimer timer(1000, &Probe::Fire, &probe);
  const auto first = Clock::now();
  timer.Start();
  std::this_thread::sleep_for(milliseconds(300));
  const auto second = Clock::now();
  timer.Start();
  if (Since(first, second) > milliseconds(900))
    GTEST_SKIP() << "test thread starved past the first expiry";
  ASSERT_TRUE(probe.WaitFor(1));
  EXPECT_GE(Since(second, probe.At(0)), milliseconds(1000) - kTruncation);
  EXPECT_GE(Since(first, probe.At(0)), milliseconds(1300) - kTruncation);
  std::this_thread::sleep_for(milliseconds(600));
  EXPECT_EQ(probe.Count(), 1u);
}

TEST(Timer, OneShotReArmedFromItsCallbackUsesTheNewInterval) {
  Probe probe;
  OneShotTimer timer(200, &Probe::Fire, &probe);
  probe.action = [&] {
    timer.SetInterval(60);
    timer.Start();
  };
  const auto start = Clock::now();
  timer.Start();
  ASSERT_TRUE(probe.WaitFor(4));
  EXPECT_GE(Since(start, probe.At(0)), milliseconds(200) - kTruncation);
  for (size_t i = 1; i < 4; ++i)
    EXPECT_GE(Since(probe.At(i - 1), probe.At(i)), milliseconds(60) - kTruncation);
}

TEST(Timer, PlainTimerIsPeriodicUntilDestroyed) {
  Probe probe;
  auto timer = std::make_unique<Timer>(30, &Probe::Fire, &probe);
  timer->Start();
  ASSERT_TRUE(probe.WaitFor(3));
  DestroyWithin(std::move(timer));
  const size_t fired = probe.Count();
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(probe.Count(), fired);  // nothing after the destructor returned
  for (size_t i = 1; i < 3; ++i)
    EXPECT_GE(Since(probe.At(i - 1), probe.At(i)), milliseconds(30) - kTruncation);
}

TEST(Timer, DestructorWaitsForARunningCallback) {
  Probe probe;
  std::promise<void> entered;
  std::atomic<bool> left{false};
  probe.action = [&] {
    entered.set_value();
    std::this_thread::sleep_for(milliseconds(300));
    left = true;
  };
  auto timer = std::make_unique<OneShotTimer>(10, &Probe::Fire, &probe);
  timer->Start();
  ASSERT_EQ(entered.get_future().wait_for(kDeadline), std::future_status::ready);
  DestroyWithin(std::move(timer));
  EXPECT_TRUE(left);
  EXPECT_EQ(probe.Count(), 1u);
}

TEST(Timer, DestructorDuringCountdownEndsWithoutFiring) {
  Probe probe;
  auto timer = std::make_unique<OneShotTimer>(10000, &Probe::Fire, &probe);
  timer->Start();
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_LT(DestroyWithin(std::move(timer)).count(), 1000);
  EXPECT_EQ(probe.Count(), 0u);
}

// The id of the one thread of this process named `name`, or -1.
long FindThread(const std::string& name) {
  long found = -1;
  DIR* dir = opendir("/proc/self/task");
  if (!dir)
    return -1;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.')
      continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string text;
    std::getline(comm, text);
    if (text == name)
      found = found == -1 ? std::atol(e->d_name) : -2;
  }
  closedir(dir);
  return found;
}

long VoluntarySwitches(long tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
      return std::atol(line.c_str() + 24);
  }
  return -1;
}

TEST(Timer, StoppedThreadIsNamedAndBlocksOnTheGate) {
  Probe probe;
  OneShotTimer timer(60000, &Probe::Fire, &probe);
  const long tid = FindThread("timer");
  ASSERT_GT(tid, 0) << "expected exactly one thread named \"timer\"";
  std::this_thread::sleep_for(milliseconds(100));  // let it reach the gate after the handshake
  const long before = VoluntarySwitches(tid);
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(VoluntarySwitches(tid), before) << "a stopped timer must not wake up";

  timer.Start();  // a counting timer wakes every 8 ms: the measurement can tell the two apart
  const auto deadline = Clock::now() + kDeadline;
  while (VoluntarySwitches(tid) <= before + 5 && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_GT(VoluntarySwitches(tid), before + 5);
}

int FailToCreate(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
  return EAGAIN;
}

TEST(Timer, FailedThreadCreationLeavesAnInertTimer) {
  Probe probe;
  util::NamedThread::SetCreateForTesting(&FailToCreate);
  testing::internal::CaptureStderr();
  auto timer = std::make_unique<OneShotTimer>(10, &Probe::Fire, &probe);
  const std::string err = testing::internal::GetCapturedStderr();
  util::NamedThread::SetCreateForTesting(nullptr);

  EXPECT_EQ(err, "Timer::Timer pthread_create: Resource temporarily unavailable\n");
  EXPECT_FALSE(timer->HasThread());
  timer->Start();
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_LT(DestroyWithin(std::move(timer)).count(), 1000);
  EXPECT_EQ(probe.Count(), 0u);
}

}  // namespace
}  // namespace timer
