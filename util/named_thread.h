#pragma once
// NamedThread: one thread with a name, started from a plain function and joined by the object that owns it.
//
// Thread-compatible: Start, Join and Detach are called by the owner, one at a time. The name (at most 15
// characters, as `top -H` shows it) is set by the new thread itself before `body` runs. A thread that cannot
// be created is a result, never an exception: Start returns false and the object stays empty.
//
// The destructor joins a thread that is still running, so a forgotten Join cannot leave a thread behind an
// object that is gone; owners join explicitly where the order of shutdown matters.

#include <pthread.h>

namespace util {

class NamedThread {
 public:
  using Body = void (*)(void* argument);
  using CreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

  NamedThread() = default;
  ~NamedThread();
  NamedThread(const NamedThread&) = delete;
  NamedThread& operator=(const NamedThread&) = delete;

  // Runs `body(argument)` on a new thread named `name`. False (errno set to the cause) when no thread could be
  // made, or when one was already started and not yet joined.
  [[nodiscard]] bool Start(const char* name, Body body, void* argument);

  // Waits for the thread to end; nothing when none was started. Must not be called from the thread itself.
  void Join();

  // Lets the thread run on unowned. Two owners do: the discovery responder, whose thread runs for the life of
  // the process, and an MQTT client that is never closed (platform/mqtt_client.cpp: the registry ends with
  // the process), whose network thread is then not waited for.
  void Detach();

  bool Started() const { return started_; }
  bool IsCurrentThread() const;

  // Replaces pthread_create for threads started afterwards (nullptr restores it), for tests of what happens
  // when a thread cannot be made. Not thread-safe.
  static void SetCreateForTesting(CreateFn create);

 private:
  pthread_t thread_{};
  bool started_ = false;
};

}  // namespace util
