#include "util/thread_checker.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace util {
namespace {

struct Role {
  ThreadChecker checker;
  int value GUARDED_BY(checker) = 0;
  void Touch() {
    ThreadCheckerScope inRole(checker);
    ++value;
  }
};

// The role passes from thread to thread between scopes.
TEST(ThreadChecker, ARoleMayChangeThreadsBetweenScopes) {
  Role r;
  r.Touch();
  std::async(std::launch::async, [&] { r.Touch(); }).get();
  r.Touch();
  ThreadCheckerScope check(r.checker);
  EXPECT_EQ(r.value, 3);
}

#ifndef NDEBUG
TEST(ThreadCheckerDeathTest, TwoThreadsInsideOneRoleAtOnceAbort) {
  EXPECT_DEATH(
      {
        Role r;
        ThreadCheckerScope here(r.checker);
        std::thread([&] { r.Touch(); }).join();
      },
      "two threads inside one thread role at once");
}
#endif

}  // namespace
}  // namespace util
