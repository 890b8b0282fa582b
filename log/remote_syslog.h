#pragma once
// Forwards log lines to one remote syslog server over UDP or TCP.
//
// At most one instance per process, reached through the process-wide functions below. `Log` appends to a
// bounded queue (100 entries) without waiting; one worker thread drains it and owns the connection. New
// configurations are applied one at a time, in the order given, by an applier thread of the instance, so that
// neither `Log` nor the bus callback thread ever waits for the network or for a join.
//
// Thread-safe. Lock order: instance lock (process-wide), then config_lock_, then queue_lock_. No thread is
// joined while queue_lock_ is held. The worker reads the configuration without a lock: it is written only
// while no worker runs.

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>

namespace logging {

// The process-wide operations.
// Creates the instance from the section's server text, protocol text and level byte, unless one exists. The
// values take effect once the source name is set.
void StartRemoteSyslog(const char* server, const char* protocol, const uint8_t* level);
// Builds the source name "KT-5810_<identity>_<MAC as 12 hex digits> [Updater]"; `identity` comes from
// another process's memory and is read up to its NUL or 31 bytes.
void SetRemoteSyslogSource(const char* identity, const uint8_t* mac);
// Queues a new configuration for the instance and returns at once.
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
    int idle_close_ms = 30000;            // an idle connection is closed after this long without a line
    const char* interface_name = "eth0";  // its IPv4 address is written into every line
    time_t (*clock)() = nullptr;          // wall clock for the timestamp; null: time()
  };

  static constexpr size_t kQueueLimit = 100;

  RemoteSyslog(const char* server, const char* protocol, const uint8_t* level, Options options);
  ~RemoteSyslog();  // stops the applier and the worker; waiting configurations and lines are dropped
  RemoteSyslog(const RemoteSyslog&) = delete;
  RemoteSyslog& operator=(const RemoteSyslog&) = delete;

  // Appends a line when fewer than kQueueLimit wait; drops it otherwise. Never waits for the network.
  void Enqueue(int32_t level, std::string text);
  // The same, for a line that WouldForward judged under the configuration named by `ticket`: it is dropped
  // when another configuration has been applied since, so that it is never sent under one it was not judged
  // by.
  void Enqueue(int32_t level, std::string text, uint32_t ticket);
  // Queues an application of new values and returns at once.
  void Configure(const char* server, const char* protocol, const uint8_t* level);
  // Sets the source name (when it fits in 255 characters) and applies the last values given again.
  void SetSource(const char* identity, const uint8_t* mac);

  // What `Log` checks before formatting: a snapshot of the level limit and completeness, consistent with
  // the configuration in force. `*ticket` names that configuration for Enqueue.
  bool WouldForward(int level, uint32_t* ticket) const;

  // Blocks until every queued configuration has been applied (for tests and orderly shutdown).
  void WaitConfigured();

  // Pure helpers, exposed for tests.
  static bool ParsePort(const std::string& text, int32_t* port);
  static std::string FormatTimestamp(time_t when);
  // The wire line: "<PRI>timestamp address source: text" plus "\n" unless the text ends with one; at most
  // 511 bytes.
  static std::string FormatLine(int32_t level, const std::string& timestamp, const char* address,
                                const std::string& source, const std::string& text);
  static std::string BuildSourceName(const char* identity, const uint8_t* mac, bool* fits);

  // The configuration in force (read while quiescent, for tests and tools).
  std::string server() const { return server_; }
  std::string protocol() const { return protocol_; }
  int32_t port() const { return port_; }
  std::string source_name() const { return source_name_; }
  size_t queued() const;

 private:
  struct Config {
    std::string server;
    std::string protocol;
    uint8_t level;
  };

  static void* ApplierMain(void* self);
  static void* WorkerMain(void* self);
  void ApplierLoop();
  void ApplyConfiguration(const Config& config);
  bool Complete() const;
  void PublishGate();
  void StopWorker();
  void Run();
  bool Connect(int* fd);
  bool SendLine(int fd, const LogEntry& entry, const char* address);
  void ReadInterfaceAddress(char* address, size_t size);

  const Options options_;

  // Configuration: written only by the applier (or SetSource) while no worker runs.
  std::string server_;
  std::string protocol_;
  int32_t port_ = -1;
  std::string source_name_;
  uint8_t max_level_ = 0;
  // Bit 8: complete; bits 0-7: max level. Read by Log without any lock.
  std::atomic<uint16_t> gate_{0};

  mutable std::mutex queue_lock_;
  std::deque<LogEntry> queue_;
  std::atomic<bool> stop_requested_{false};
  // Counts the stops of the worker (each drops the waiting lines); changed under queue_lock_.
  std::atomic<uint32_t> generation_{0};
  pthread_t worker_{};
  bool worker_running_ = false;

  std::mutex config_lock_;

  // Pending configurations, applied in order by the applier thread.
  std::mutex pending_lock_;
  std::condition_variable pending_cv_;
  std::deque<Config> pending_;
  Config last_given_;
  bool applying_ = false;
  bool applier_stop_ = false;
  pthread_t applier_{};
  bool applier_running_ = false;
};

// For tests: makes `instance` the process-wide instance (or none with nullptr); the caller keeps ownership.
// Returns the previous one.
RemoteSyslog* ExchangeInstanceForTest(RemoteSyslog* instance);

}  // namespace logging
