#pragma once
// The chunk handler: receives a firmware image over the bus in 64 KiB chunks on "updater/camera/chunk/put",
// checks each chunk, identifies the release from block 0, hands each block to a flash worker thread that
// writes it into the fallback partition, and answers every chunk but the last with the CRC-32 of its data on
// "updater/camera/chunk/response". The outcome of an update, and every error, is published on
// "updater/camera/status". It also receives the remote syslog settings on "settings/syslog/get".
//
// Threads: `OnMessage` runs on the MQTT library's thread and blocks while the previous block is still being
// written (that paces the sender). The flash worker ("flash-worker", one thread that writes one block at a
// time, joined before the handler goes away) calls `ReportError` and `ReportOutcome` from its own thread.
//
// Hand-over: a chunk is copied, and its CRC-32 computed, into the copy buffer the worker is not writing from
// while the previous block is still being written; the worker takes it itself as soon as that write (and,
// after a last chunk, the finalisation and verification) is done, and only then is the chunk answered. The
// time between two block writes is thus only the worker's own hand-over, not a wake-up of the bus thread
// and a copy. The downgrade target is guarded by `targetLock_`; a block 0's new target travels with its
// chunk and is set by the worker when it takes the chunk, after the previous update's outcome is out.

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
  bool StartWorker();  // false when the thread cannot be created
  // Hands the chunk in copy buffer `slot` to the worker and returns once every earlier block has been
  // written: at once when the worker is idle, otherwise when the worker, done with its block, has taken this
  // chunk. With `target`, the worker replaces the downgrade target with it before it writes this chunk.
  void HandOver(int slot, std::optional<ReleaseVersions>* target);
  void StopWorker();  // writes a chunk still handed over, then ends and joins the thread
  void SetDowngradeTarget(std::optional<ReleaseVersions> target);
  uint8_t* Copy(int slot) const { return copies_.get() + slot * chunk::kMessageSize; }

  std::unique_ptr<Updater> updater_;  // created at the first accepted chunk
  BusClient* const bus_;
  SettingsStorage* const storage_;
  // Two copy buffers of one chunk message each, made at the first accepted chunk. The bus thread fills
  // `fillSlot_`, never the one the worker may read: when the previous OnMessage returned, every block before
  // its chunk had been written, so only that chunk's buffer can be in use.
  std::unique_ptr<uint8_t[]> copies_;
  int fillSlot_ = 0;  // bus thread only
  pthread_t worker_{};
  bool workerStarted_ = false;  // bus thread (and destructor) only

  std::mutex workLock_;
  std::condition_variable workReady_;  // the worker waits here for a chunk or the stop
  std::condition_variable workTaken_;  // the bus thread waits here for the worker to take its chunk
  // Guarded by workLock_: a chunk handed over and not yet taken, in copy buffer `pendingSlot_`, with the
  // target to set first when `pendingSetsTarget_`.
  bool workPending_ = false;
  int pendingSlot_ = 0;
  bool pendingSetsTarget_ = false;
  std::optional<ReleaseVersions> pendingTarget_;
  bool workerBusy_ = false;  // guarded by workLock_: the worker is writing a chunk it took
  bool stopWorker_ = false;  // guarded by workLock_

  std::mutex targetLock_;
  std::optional<ReleaseVersions> downgradeTarget_;  // guarded by targetLock_

  const std::string cmdlinePath_;  // empty: the process's own command line
  ThreadStart threadStart_ = pthread_create;
};
