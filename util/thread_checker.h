#pragma once
// ThreadChecker: "only this thread" as a capability instead of a comment. Members that one role of a class
// (the producer of a hand-over, a worker) alone touches are GUARDED_BY its checker, and each function that
// plays the role enters it with a ThreadCheckerScope: the thread-safety build (clang, -Wthread-safety) then
// fails on any access from code that did not declare the role.
//
//   util::ThreadChecker producer_;
//   int slot_ GUARDED_BY(producer_) = 0;
//   void Fill() { util::ThreadCheckerScope asProducer(producer_); ++slot_; }
//
// At run time, in builds with assertions (no NDEBUG: the Asan flavour), a scope asserts that no other thread
// is inside the role at the same moment. A role may pass from one thread to another between scopes (the
// tests hand over from several threads in turn); two threads in it at once is the fault it catches.

#include <atomic>
#include <cassert>
#include <thread>

#include "util/thread_annotations.h"

namespace util {

class CAPABILITY("thread role") ThreadChecker {
 public:
  ThreadChecker() = default;
  ThreadChecker(const ThreadChecker&) = delete;
  ThreadChecker& operator=(const ThreadChecker&) = delete;

 private:
  friend class ThreadCheckerScope;
  // The thread inside the role, or none; nested scopes of the same thread count (the analysis itself
  // refuses a nested scope: a function that needs the role from inside another says REQUIRES(checker)).
  std::atomic<std::thread::id> inside_{};
  [[maybe_unused]] int depth_ = 0;  // written only by the thread inside
};

class SCOPED_CAPABILITY ThreadCheckerScope {
 public:
  explicit ThreadCheckerScope(ThreadChecker& checker) ACQUIRE(checker) : checker_(checker) {
#ifndef NDEBUG
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id none{};
    if (!checker_.inside_.compare_exchange_strong(none, self))
      assert(none == self && "two threads inside one thread role at once");
    ++checker_.depth_;
#endif
  }
  ~ThreadCheckerScope() RELEASE() {
#ifndef NDEBUG
    if (--checker_.depth_ == 0)
      checker_.inside_.store(std::thread::id{});
#endif
  }
  ThreadCheckerScope(const ThreadCheckerScope&) = delete;
  ThreadCheckerScope& operator=(const ThreadCheckerScope&) = delete;

 private:
  [[maybe_unused]] ThreadChecker& checker_;
};

}  // namespace util
