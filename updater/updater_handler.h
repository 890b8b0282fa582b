#pragma once
// The chunk handler: receives a firmware image over the bus in 64 KiB chunks on "updater/camera/chunk/put",
// checks each chunk, identifies the release from block 0, hands each block to a flash worker thread that
// writes it into the fallback partition, and answers every chunk but the last with the CRC-32 of its data on
// "updater/camera/chunk/response". The outcome of an update, and every error, is published on
// "updater/camera/status". It also receives the remote syslog settings on "settings/syslog/get".
//
// Threads: `OnMessage` runs on the MQTT library's thread and blocks while the previous block is still being
// written (that paces the sender). The flash worker ("flash-worker", at most one at a time, always joined
// before the next starts and before the handler goes away) calls `ReportError` and `ReportOutcome` from its
// own thread. The downgrade target is the only state both threads touch; it is guarded by `targetLock_`.

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "bus/topic_handler.h"
#include "log/syslog_settings.h"
#include "updater/release_table.h"
#include "updater/updater.h"

class BusClient;
class SettingsStorage;

// Reasons of the handler's own refusals.
inline constexpr const char* kReasonBadChunkSize = "Bad chunk size!";
inline constexpr const char* kReasonOutOfRange = "Out of range!";
inline constexpr const char* kReasonBlockInvalid = "Block is invalid!";

class UpdaterHandler : public TopicHandler, public UpdateReporter {
 public:
  // Highest block index the handler lets through (0xE30000 / 65536); the writer refuses it, as its limit is
  // the end of the block.
  static constexpr uint32_t kMaxBlockIndex = 227;

  // Registers with `bus`. `storage` is kept for the syslog settings handling. `cmdlinePath` is the kernel
  // command line the writer reads (null: "/proc/cmdline").
  UpdaterHandler(BusClient* bus, SettingsStorage* storage, const char* cmdlinePath = nullptr);
  // Unregisters (no message reaches the handler after that), then waits for a flash worker that still runs.
  ~UpdaterHandler() override;

  bool OnMessage(const char* topic, const uint8_t* payload, int32_t length) override;

  // Logs `reason` at LOG_ERR and publishes "Error: " + reason on "updater/camera/status".
  void ReportError(const char* reason) override;
  // After a verified update: with a downgrade target, publishes its versions, clears the target and publishes
  // "Restart"; otherwise publishes "Success".
  void ReportOutcome() override;

  // Compares `received` with the syslog section of the in-memory settings record; when they differ, writes it
  // into the section and reconfigures the remote syslog client. True when the settings are in force or were
  // applied, false when a text does not fit its field (the level is written all the same). Bus thread only.
  bool ApplySyslogSettings(const logging::SyslogSettings& received);

  // Replaces pthread_create for the flash worker (tests: a worker that cannot be started).
  using ThreadStart = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  void SetThreadStartForTest(ThreadStart start) { threadStart_ = start; }

 private:
  static void* FlashWorkerThread(void* arg);

  bool HandleChunk(const uint8_t* payload, int32_t length);
  // "settings/syslog/get": the payload (not NUL-terminated) as the syslog settings; the result is the
  // handler's result for the message. Lives in updater_handler_syslog.cpp.
  bool HandleSyslogSettings(const uint8_t* payload, int32_t length);
  // The flash worker: one thread, started at the first accepted chunk and stopped by the destructor, that
  // writes one handed-over chunk at a time.
  bool StartWorker();    // false when the thread cannot be created
  void WaitForWorker();  // until no chunk is waiting or being written
  void StopWorker();     // writes a chunk still handed over, then ends and joins the thread
  void SetDowngradeTarget(std::optional<ReleaseVersions> target);

  std::unique_ptr<Updater> updater_;  // created at the first accepted chunk
  BusClient* const bus_;
  SettingsStorage* const storage_;
  // The chunk message being written: filled by OnMessage only while the worker is idle, then read by the
  // worker only.
  std::unique_ptr<uint8_t[]> payloadCopy_;
  pthread_t worker_{};
  bool workerStarted_ = false;  // bus thread (and destructor) only

  std::mutex workLock_;
  std::condition_variable workChanged_;
  bool workPending_ = false;  // guarded by workLock_: payloadCopy_ holds a chunk not yet taken
  bool workerBusy_ = false;   // guarded by workLock_: the worker is writing a chunk
  bool stopWorker_ = false;   // guarded by workLock_

  std::mutex targetLock_;
  std::optional<ReleaseVersions> downgradeTarget_;  // guarded by targetLock_

  const std::string cmdlinePath_;  // empty: the process's own command line
  ThreadStart threadStart_ = pthread_create;
};
