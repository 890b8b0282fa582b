#pragma once
// A mutex, its scoped lock and a condition variable that the thread-safety analysis understands.
// std::mutex carries no capability attributes in libstdc++, so members guarded by one are not checked; these
// thin wrappers add them and change nothing else (same sizes, same behaviour).
//
//   util::Mutex lock_;
//   int count_ GUARDED_BY(lock_);
//   void Add() EXCLUDES(lock_) { util::MutexLock hold(lock_); ++count_; }
//
// A condition-variable predicate that reads guarded members is annotated itself:
//   cv_.Wait(hold, [this]() REQUIRES(lock_) { return ready_; });

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "util/thread_annotations.h"

namespace util {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }
  bool TryLock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

  // Tells the analysis that the caller holds the mutex where it cannot see it (a callback run under it).
  void AssertHeld() const ASSERT_CAPABILITY(this) {}

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds a Mutex for its scope; Unlock and Lock let a scope let go for a while (for a call that must not run
// under it).
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~MutexLock() RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void Unlock() RELEASE() { lock_.unlock(); }
  void Lock() ACQUIRE() { lock_.lock(); }

 private:
  friend class ConditionVariable;
  std::unique_lock<std::mutex> lock_;
};

class ConditionVariable {
 public:
  void NotifyOne() { cv_.notify_one(); }
  void NotifyAll() { cv_.notify_all(); }

  void Wait(MutexLock& lock) { cv_.wait(lock.lock_); }
  template <typename Predicate>
  void Wait(MutexLock& lock, Predicate ready) {
    cv_.wait(lock.lock_, ready);
  }
  // False when the time ran out with the predicate still false.
  template <typename Rep, typename Period, typename Predicate>
  bool WaitFor(MutexLock& lock, std::chrono::duration<Rep, Period> timeout, Predicate ready) {
    return cv_.wait_for(lock.lock_, timeout, ready);
  }
  template <typename Clock, typename Duration, typename Predicate>
  bool WaitUntil(MutexLock& lock, std::chrono::time_point<Clock, Duration> deadline, Predicate ready) {
    return cv_.wait_until(lock.lock_, deadline, ready);
  }

 private:
  std::condition_variable cv_;
};

}  // namespace util
