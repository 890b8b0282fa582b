#pragma once
// The chunk handler: receives a firmware image over the bus in 64 KiB chunks on "updater/camera/chunk/put",
// checks each chunk, identifies the release from block 0, hands each block to a flash worker thread that
// writes it into the fallback partition, and answers every chunk but the last with the CRC-32 of its data on
// "updater/camera/chunk/response". The outcome of an update, and every error, is published on
// "updater/camera/status". It also receives the remote syslog settings on "settings/syslog/get".
//
// Threads: `OnMessage` runs on the MQTT library's thread and blocks while the previous block is still being
// written (that paces the sender). The flash worker (updater::FlashWorker, started at the first accepted
// chunk, stopped before the handler goes away) calls `ReportError` and `ReportOutcome` from its own thread.
//
// Hand-over: a chunk is copied, and its CRC-32 computed, into the worker's free copy buffer while the
// previous block is still being written; the worker takes it itself as soon as that write (and, after a last
// chunk, the finalisation and verification) is done, and only then is the chunk answered. The downgrade
// target is guarded by `targetLock_`; a block 0's new target travels with its chunk and is set by the worker
// when it takes the chunk, after the previous update's outcome is out.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "bus/topic_handler.h"
#include "log/syslog_settings.h"
#include "updater/flash_worker.h"
#include "updater/image_trust.h"
#include "updater/release_table.h"
#include "updater/updater.h"
#include "util/mutex.h"

namespace bus {
class BusClient;
}
namespace settings {
class SettingsStorage;
}

namespace updater {

// Reasons of the handler's own refusals.
inline constexpr const char* kReasonBadChunkSize = "Bad chunk size!";
inline constexpr const char* kReasonOutOfRange = "Out of range!";
inline constexpr const char* kReasonBlockInvalid = "Block is invalid!";

class UpdaterHandler : public bus::TopicHandler, public UpdateReporter, private updater::FlashWorker::Writer {
 public:
  // Highest block index the handler lets through (0xE30000 / 65536); the writer refuses it, as its limit is
  // the end of the block.
  static constexpr uint32_t kMaxBlockIndex = 227;

  // Registers with `bus`. `storage` is kept for the syslog settings handling. `cmdlinePath` is the kernel
  // command line the writer reads (null: "/proc/cmdline"); `imageKeysPath` and `rollbackFloorPath` the image
  // key file and the rollback floor (null: the build settings UPDATER_IMAGE_KEYS and UPDATER_ROLLBACK_FLOOR),
  // the keys read here, once.
  UpdaterHandler(bus::BusClient* bus, settings::SettingsStorage* storage, const char* cmdlinePath = nullptr,
                 const char* imageKeysPath = nullptr, const char* rollbackFloorPath = nullptr);
  // Unregisters (no message reaches the handler after that), then waits for a flash worker that still runs.
  ~UpdaterHandler() override;

  bool OnMessage(const char* topic, const uint8_t* payload, int32_t length) override;

  // Logs `reason` at LOG_ERR and publishes "Error: " + reason on "updater/camera/status".
  void ReportError(const char* reason) override;
  // After a verified update: with a downgrade target, publishes its versions, clears the target and publishes
  // "Restart"; otherwise publishes "Success".
  void ReportOutcome() override EXCLUDES(targetLock_);

  // Compares `received` with the syslog section of the in-memory settings record; when they differ, writes it
  // into the section and reconfigures the remote syslog client. True when the settings are in force or were
  // applied, false when a text does not fit its field (the level is written all the same). Bus thread only.
  bool ApplySyslogSettings(const logging::SyslogSettings& received);

 private:
  bool HandleChunk(const uint8_t* payload, int32_t length);
  // "settings/syslog/get": the payload (not NUL-terminated) as the syslog settings; the result is the
  // handler's result for the message. Lives in updater_handler_syslog.cpp.
  bool HandleSyslogSettings(const uint8_t* payload, int32_t length);
  // The flash worker's step for one chunk: sets the target handed over with it, then writes the block.
  void WriteChunk(std::span<const uint8_t> message, std::optional<ReleaseVersions>* newTarget) override;
  void SetDowngradeTarget(std::optional<ReleaseVersions> target) EXCLUDES(targetLock_);

  const ImageTrust trust_;
  // With image keys installed: an update has been started by a block 0 and not yet ended by its last chunk.
  // Other chunks are refused while it is false, so nothing is written into a partition after its outcome
  // (a verified image keeps the raised sequence). Bus thread only.
  bool updateOpen_ = false;
  std::unique_ptr<Updater> updater_;  // created at the first accepted chunk
  bus::BusClient* const bus_;
  settings::SettingsStorage* const storage_;
  const std::string cmdlinePath_;  // empty: the process's own command line

  util::Mutex targetLock_;
  std::optional<ReleaseVersions> downgradeTarget_ GUARDED_BY(targetLock_);

  // Last: stopped explicitly by the destructor, and it uses the members above.
  updater::FlashWorker worker_{*this};
};

}  // namespace updater
