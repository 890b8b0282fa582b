#pragma once
// The chunk handler: receives a firmware image over the bus in 64 KiB chunks on "updater/camera/chunk/put",
// checks each chunk, identifies the release from block 0, hands each block to a flash worker thread that
// writes it into the fallback partition, and answers every chunk but the last with the CRC-32 of its data on
// "updater/camera/chunk/response". The outcome of an update, and every error, is published on
// "updater/camera/status". It also receives the remote syslog settings on "settings/syslog/get".
//
// Settings payloads are only copied on the bus thread: the newest one is parsed and applied on the
// settings inbox's timer thread (SettingsInbox), so that a flood of them never holds up the chunks.
//
// Threads: `OnMessage` runs on the MQTT library's thread and blocks while the previous block is still being
// written (that paces the sender). The flash worker (updater::FlashWorker, started at the first accepted
// chunk, stopped before the handler goes away) calls `ReportError` and `ReportOutcome` from its own thread.
// The phase of the update, its gate, target and outcome live in one UpdateSession; the advisory lock on
// the fallback partition while it is open in one UpdateLock.
//
// Hand-over: a chunk is copied, and its CRC-32 computed, into the worker's free copy buffer while the
// previous block is still being written; the worker takes it itself as soon as that write (and, after a last
// chunk, the finalisation and verification) is done, and only then is the chunk answered. A block 0's
// downgrade target travels with its chunk (UpdateJob) and is set by the worker when it takes the chunk,
// after the previous update's outcome is out.

#include <cstdint>
#include <memory>

#include "bus/topic_handler.h"
#include "log/syslog_settings.h"
#include "updater/flash_worker.h"
#include "updater/image/image_error.h"
#include "updater/image/image_trust.h"
#include "updater/settings_inbox.h"
#include "updater/timer/one_shot.h"
#include "updater/update_job.h"
#include "updater/update_lock.h"
#include "updater/update_session.h"
#include "updater/updater.h"
#include "updater/updater_config.h"

namespace bus {
class BusClient;
}
namespace settings {
class SettingsStorage;
}

namespace updater {

class UpdaterHandler : public bus::TopicHandler, private FlashWorker::Writer {
 public:
  // Registers with `bus`. `storage` is kept for the syslog settings handling. `config` names the kernel
  // command line the writer reads and the image key and rollback floor files (the keys read here, once).
  // `makeTimer` makes the settings inbox's timer and the update lock's abandon timer (UpdateLock); tests
  // pass timers they fire by hand.
  UpdaterHandler(bus::BusClient* bus, settings::SettingsStorage* storage, const UpdaterConfig& config,
                 const timer::OneShotFactory& makeTimer = timer::MakeOneShotTimer);
  // Unregisters (no message reaches the handler after that), then waits for a flash worker that still runs.
  ~UpdaterHandler() override;

  bool OnMessage(const char* topic, const uint8_t* payload, int32_t length) override;
  // A chunk the broker kept is never written: it is a replay of a chunk from some earlier update, delivered
  // again at every subscription (after a restart, after each reconnection). One warning line per delivery;
  // a retained message on another topic is taken as OnMessage takes it.
  bool OnRetainedMessage(const char* topic, const uint8_t* payload, int32_t length) override;

  // Logs the reason text of `error` at LOG_ERR and publishes "Error: " + it on "updater/camera/status".
  void ReportError(image::ImageError error);
  // After an accepted update: with a downgrade target, publishes its versions and "Restart"; otherwise
  // "Success".
  void ReportOutcome(const std::optional<ReleaseVersions>& target);

  // Compares `received` with the syslog section of the in-memory settings record; when they differ, writes it
  // into the section and reconfigures the remote syslog client. True when the settings are in force or were
  // applied, false when a text does not fit its field (the level is written all the same). The settings
  // inbox's thread only.
  bool ApplySyslogSettings(const logging::SyslogSettings& received);

  const UpdateSession& Session() const { return session_; }
  const UpdateLock& Lock() const { return updateLock_; }

 private:
  bool HandleChunk(const uint8_t* payload, int32_t length);
  // "settings/syslog/get": the payload (not NUL-terminated) as the syslog settings, on the settings inbox's
  // thread; true when they are in force or were applied. Lives in updater_handler_syslog.cpp.
  bool HandleSyslogSettings(const uint8_t* payload, int32_t length);
  // The flash worker's step for one chunk: starts the update at block 0, writes the block, ends the update
  // at the last chunk and reports.
  void WriteChunk(const uint8_t* data, UpdateJob& job) override;

  const UpdaterConfig config_;
  const image::ImageTrust trust_;
  UpdateSession session_;
  std::unique_ptr<Updater> updater_;  // created at the first accepted chunk whose partitions are usable
  bus::BusClient* const bus_;
  settings::SettingsStorage* const storage_;
  SettingsInbox settings_;  // ended before the members above go
  UpdateLock updateLock_;   // held from an update's first block written to its outcome

  // Last: stopped explicitly by the destructor, and it uses the members above.
  FlashWorker worker_{*this};
};

}  // namespace updater
