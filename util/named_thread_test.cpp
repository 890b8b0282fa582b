#include "util/named_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace util {
namespace {

struct Seen {
  char name[16] = {};
  std::atomic<int> runs{0};
};

void RecordName(void* raw) {
  Seen* seen = static_cast<Seen*>(raw);
  pthread_getname_np(pthread_self(), seen->name, sizeof seen->name);
  seen->runs.fetch_add(1);
}

int RefuseCreate(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
  return EAGAIN;
}

TEST(NamedThread, RunsBodyUnderItsNameAndJoins) {
  Seen seen;
  NamedThread thread;
  ASSERT_TRUE(thread.Start("flash-worker", RecordName, &seen));
  EXPECT_FALSE(thread.Start("second", RecordName, &seen)) << "a started thread is not started twice";
  thread.Join();
  EXPECT_FALSE(thread.Started());
  EXPECT_EQ(seen.runs.load(), 1);
  EXPECT_STREQ(seen.name, "flash-worker");
}

TEST(NamedThread, LongNamesAreCutToFifteenCharacters) {
  Seen seen;
  NamedThread thread;
  ASSERT_TRUE(thread.Start("a-name-of-twenty-chars", RecordName, &seen));
  thread.Join();
  EXPECT_STREQ(seen.name, "a-name-of-twent");
}

TEST(NamedThread, CreationFailureIsAResultAndLeavesItEmpty) {
  NamedThread::SetCreateForTesting(RefuseCreate);
  Seen seen;
  NamedThread thread;
  const bool started = thread.Start("refused", RecordName, &seen);
  const int error = errno;
  NamedThread::SetCreateForTesting(nullptr);
  EXPECT_FALSE(started);
  EXPECT_EQ(error, EAGAIN);
  EXPECT_FALSE(thread.Started());
  thread.Join();  // nothing to wait for
  EXPECT_EQ(seen.runs.load(), 0);
}

TEST(NamedThread, DestructorJoinsAThreadStillRunning) {
  Seen seen;
  {
    NamedThread thread;
    ASSERT_TRUE(thread.Start("joined", RecordName, &seen));
  }
  EXPECT_EQ(seen.runs.load(), 1);
}

}  // namespace
}  // namespace util
