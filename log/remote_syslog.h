#pragma once
// Forwards log lines to one remote syslog server over UDP or TCP.
//
// At most one instance per process, reached through the process-wide functions below. `Log` appends to a
// bounded queue (100 entries) without waiting; one worker thread drains it and owns the connection. New
// configurations are applied one at a time, in the order given, by an applier thread of the instance, so that
// neither `Log` nor the bus callback thread ever waits for the network or for a join.
//
// Thread-safe. Locks, in the order they are taken (a thread holding one may take only those after it):
//   1. the instance lock (process-wide, remote_syslog.cpp): the process-wide functions hold it around every
//      call into the instance, including its destruction;
//   2. configLock_: the configuration in force and the worker thread; held while the worker is stopped and
//      restarted;
//   3. queueLock_: the queue of lines; held only for an append, a take or a clear, never across a join.
// pendingLock_ (the applier's list of configurations) is taken after the instance lock only, never together
// with configLock_ or queueLock_. `Log` takes none of the first two: it finds the instance through an atomic
// pointer and a count of readers (see remote_syslog.cpp) and reads the configuration through `gate_`. The
// worker reads no member under configLock_: it works from its own copy of the endpoint, made before it
// starts.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <string>

#include "util/mutex.h"
#include "util/named_thread.h"
#include "util/thread_annotations.h"

namespace logging {

// The process-wide operations.
// Creates the instance from the section's server text, protocol text and level byte, unless one exists. The
// values take effect once the source name is set.
void StartRemoteSyslog(const char* server, const char* protocol, const uint8_t* level);
// Builds the source name "KT-5810_<identity>_<MAC as 12 hex digits> [Updater]"; `identity` comes from
// another process's memory and is read up to its NUL or 31 bytes. Returns with the configuration in force.
void SetRemoteSyslogSource(const char* identity, const uint8_t* mac);
// Queues a new configuration for the instance (replacing one still waiting) and returns at once.
void ReconfigureRemoteSyslog(const char* server, const char* protocol, const uint8_t* level);
// Stops the worker and the applier, drops waiting lines and destroys the instance.
void StopRemoteSyslog();

struct LogEntry {
  int32_t level;
  std::string text;
};

class RemoteSyslog {
 public:
  struct Options {
    int idleCloseMs = 30000;             // an idle connection is closed after this long without a line
    const char* interfaceName = "eth0";  // its IPv4 address is written into every line
    time_t (*clock)() = nullptr;         // wall clock for the timestamp; null: time()
  };

  static constexpr size_t kQueueLimit = 100;

  RemoteSyslog(const char* server, const char* protocol, const uint8_t* level, Options options);
  ~RemoteSyslog();  // stops the applier and the worker; waiting configurations and lines are dropped
  RemoteSyslog(const RemoteSyslog&) = delete;
  RemoteSyslog& operator=(const RemoteSyslog&) = delete;

  // Appends a line when fewer than kQueueLimit wait; drops it otherwise. Never waits for the network.
  void Enqueue(int32_t level, std::string text) EXCLUDES(queueLock_);
  // The same, for a line that WouldForward judged under the configuration named by `ticket`: it is dropped
  // when another configuration has been applied since, so that it is never sent under one it was not judged
  // by.
  void Enqueue(int32_t level, std::string text, uint32_t ticket) EXCLUDES(queueLock_);
  // Queues an application of new values, in place of any still waiting, and returns at once.
  void Configure(const char* server, const char* protocol, const uint8_t* level) EXCLUDES(pendingLock_);
  // Sets the source name (when it fits in 255 characters) and applies the last values given again; returns
  // once they are in force.
  void SetSource(const char* identity, const uint8_t* mac) EXCLUDES(configLock_, queueLock_, pendingLock_);

  // What `Log` checks before formatting: a snapshot of the level limit and completeness, consistent with
  // the configuration in force. `*ticket` names that configuration for Enqueue.
  bool WouldForward(int level, uint32_t* ticket) const;

  // Blocks until every queued configuration has been applied (for tests and orderly shutdown).
  void WaitConfigured() EXCLUDES(pendingLock_);

  // Pure helpers, exposed for tests.
  static bool ParsePort(const std::string& text, int32_t* port);
  static std::string FormatTimestamp(time_t when);
  // The wire line: "<PRI>timestamp address source: text" plus "\n" unless the text ends with one; at most
  // 511 bytes.
  static std::string FormatLine(int32_t level, const std::string& timestamp, const char* address,
                                const std::string& source, const std::string& text);
  static std::string BuildSourceName(const char* identity, const uint8_t* mac, bool* fits);

  // The configuration in force (for tests and tools; consistent once WaitConfigured has returned).
  std::string server() const EXCLUDES(configLock_);
  std::string protocol() const EXCLUDES(configLock_);
  int32_t port() const EXCLUDES(configLock_);
  std::string source_name() const EXCLUDES(configLock_);
  size_t queued() const EXCLUDES(queueLock_);
  // How many configurations wait for the applier.
  size_t pendingForTesting() const EXCLUDES(pendingLock_);

 private:
  struct Config {
    std::string server;
    std::string protocol;
    uint8_t level;
    uint64_t sequence;  // order of submission, from 1
  };
  // What the worker needs of the configuration: copied before it starts, read only by it.
  struct Endpoint {
    std::string server;
    bool udp = true;
    int32_t port = -1;
    std::string sourceName;
  };

  static void ApplierMain(void* self);
  static void WorkerMain(void* self);
  void ApplierLoop() EXCLUDES(pendingLock_);
  uint64_t Submit(Config config) REQUIRES(pendingLock_);
  void ApplyConfiguration(const Config& config) EXCLUDES(configLock_, queueLock_);
  bool Complete() const REQUIRES(configLock_);
  void PublishGate() REQUIRES(configLock_);
  void StopWorker() REQUIRES(configLock_) EXCLUDES(queueLock_);
  void Run() EXCLUDES(queueLock_);
  bool Connect(int* fd);
  bool SendLine(int fd, const LogEntry& entry, const char* address);
  void ReadInterfaceAddress(char* address, size_t size);

  const Options options_;

  // The configuration in force: written by the applier (or SetSource), each time with the worker stopped.
  mutable util::Mutex configLock_;
  std::string server_ GUARDED_BY(configLock_);
  std::string protocol_ GUARDED_BY(configLock_);
  int32_t port_ GUARDED_BY(configLock_) = -1;
  std::string sourceName_ GUARDED_BY(configLock_);
  uint8_t maxLevel_ GUARDED_BY(configLock_) = 0;
  util::NamedThread worker_ GUARDED_BY(configLock_);
  // Bit 8: complete; bits 0-7: max level. Read by Log without any lock.
  std::atomic<uint16_t> gate_{0};

  // The worker's copy of the endpoint: written before the worker starts (under configLock_), then read by the
  // worker alone until it is joined.
  Endpoint endpoint_;

  mutable util::Mutex queueLock_ ACQUIRED_AFTER(configLock_);
  std::deque<LogEntry> queue_ GUARDED_BY(queueLock_);
  std::atomic<bool> stopRequested_{false};
  // Counts the stops of the worker (each drops the waiting lines); changed under queueLock_, read by Log
  // without it.
  std::atomic<uint32_t> generation_{0};

  // Pending configurations, applied in order by the applier thread; a new one replaces those still waiting,
  // so at most one waits.
  mutable util::Mutex pendingLock_;
  util::ConditionVariable pendingCv_;
  std::deque<Config> pending_ GUARDED_BY(pendingLock_);
  uint64_t givenSequence_ GUARDED_BY(pendingLock_) = 0;
  uint64_t appliedSequence_ GUARDED_BY(pendingLock_) = 0;
  Config lastGiven_ GUARDED_BY(pendingLock_);
  bool applying_ GUARDED_BY(pendingLock_) = false;
  bool applierStop_ GUARDED_BY(pendingLock_) = false;
  // Started by the constructor, joined by the destructor.
  util::NamedThread applier_;
};

// For tests: makes `instance` the process-wide instance (or none with nullptr); the caller keeps ownership.
// Returns the previous one.
RemoteSyslog* ExchangeInstanceForTesting(RemoteSyslog* instance);

}  // namespace logging
