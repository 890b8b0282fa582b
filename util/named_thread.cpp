#include "util/named_thread.h"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <new>

namespace util {
namespace {

NamedThread::CreateFn g_create = nullptr;

struct Launch {
  char name[16];
  NamedThread::Body body;
  void* argument;
};

void* Trampoline(void* raw) {
  Launch* launch = static_cast<Launch*>(raw);
  pthread_setname_np(pthread_self(), launch->name);
  const NamedThread::Body body = launch->body;
  void* const argument = launch->argument;
  delete launch;
  body(argument);
  return nullptr;
}

}  // namespace

NamedThread::~NamedThread() {
  Join();
}

bool NamedThread::Start(const char* name, Body body, void* argument) {
  if (started_) {
    errno = EBUSY;
    return false;
  }
  Launch* launch = new (std::nothrow) Launch{};
  if (launch == nullptr) {
    errno = ENOMEM;
    return false;
  }
  strncpy(launch->name, name, sizeof launch->name - 1);
  launch->body = body;
  launch->argument = argument;
  const CreateFn create = g_create != nullptr ? g_create : pthread_create;
  const int rc = create(&thread_, nullptr, Trampoline, launch);
  if (rc != 0) {
    delete launch;
    errno = rc;  // pthread_create reports through its result
    return false;
  }
  started_ = true;
  return true;
}

void NamedThread::Join() {
  if (!started_)
    return;
  assert(!IsCurrentThread());
  pthread_join(thread_, nullptr);
  started_ = false;
}

void NamedThread::Detach() {
  if (!started_)
    return;
  pthread_detach(thread_);
  started_ = false;
}

bool NamedThread::IsCurrentThread() const {
  return started_ && pthread_equal(thread_, pthread_self()) != 0;
}

void NamedThread::SetCreateForTesting(CreateFn create) {
  g_create = create;
}

}  // namespace util
