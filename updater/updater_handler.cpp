#include "updater/updater_handler.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "bus/bus_client.h"
#include "bus/topic_catalogue.h"
#include "log/log.h"
#include "updater/image/firmware_header.h"
#include "util/byte_codec.h"

namespace updater {

UpdaterHandler::UpdaterHandler(bus::BusClient* bus, settings::SettingsStorage* storage,
                               const UpdaterConfig& config, const timer::OneShotFactory& makeTimer)
    : config_(config),
      trust_(image::ImageTrust::Load(config.imageKeysPath, config.rollbackFloorPath)),
      session_(trust_.Installed()),
      bus_(bus),
      storage_(storage),
      settings_(
          [this](std::span<const uint8_t> p) {
            return HandleSyslogSettings(p.data(), static_cast<int32_t>(p.size()));
          },
          makeTimer),
      updateLock_(makeTimer) {
  topics_.insert(bus::topic::kUpdaterCameraChunkPut);
  topics_.insert(bus::topic::kUpdaterCameraChunkResponse);
  topics_.insert(bus::topic::kUpdaterCameraStatus);
  topics_.insert(bus::topic::kSettingsSyslogGet);
  bus_->AddHandler(this);
}

UpdaterHandler::~UpdaterHandler() {
  // Unregister first: once RemoveHandler has returned no further chunk can be handed to the worker, so the
  // stop below finds at most the chunk in hand, which is still written.
  bus_->RemoveHandler(this);
  worker_.Stop();
}

bool UpdaterHandler::OnMessage(const char* topic, const uint8_t* payload, int32_t length) {
  if (topic == nullptr)
    return false;
  if (strcmp(topic, bus::topic::kUpdaterCameraChunkPut) == 0)
    return HandleChunk(payload, length);
  if (strcmp(topic, bus::topic::kSettingsSyslogGet) == 0)
    return length >= 0 && settings_.Post(payload, static_cast<size_t>(length));
  // Among the rest, the process's own replies and status texts, which come back because it subscribes them.
  return false;
}

bool UpdaterHandler::OnRetainedMessage(const char* topic, const uint8_t* payload, int32_t length) {
  if (topic == nullptr || strcmp(topic, bus::topic::kUpdaterCameraChunkPut) != 0)
    return OnMessage(topic, payload, length);
  // Nothing is answered either: the sender of the replayed chunk is not waiting for it.
  if (payload != nullptr && length >= static_cast<int32_t>(chunk::kHeaderSize)) {
    const chunk::ChunkHeader h =
        chunk::DecodeHeader(std::span<const uint8_t>(payload, static_cast<size_t>(length)));
    LOG_W("UpdaterHandler: retained chunk ignored (block %u, %d bytes)", static_cast<unsigned>(h.blockIndex),
          static_cast<int>(length));
  } else {
    LOG_W("UpdaterHandler: retained chunk ignored (%d bytes)", static_cast<int>(length));
  }
  return false;
}

bool UpdaterHandler::HandleChunk(const uint8_t* payload, int32_t length) {
  using image::ImageError;
  // The length is checked before the header is read, so a short message is never read past its end.
  if (payload == nullptr || length != static_cast<int32_t>(chunk::kMessageSize)) {
    ReportError(ImageError::kBadChunkSize);
    return false;
  }
  const std::span<const uint8_t> message(payload, chunk::kMessageSize);
  UpdateJob job{.header = chunk::DecodeHeader(message), .target = std::nullopt};
  const chunk::ChunkHeader& h = job.header;
  if (h.dataLength != chunk::kDataSize) {
    ReportError(ImageError::kBadChunkSize);
    return false;
  }
  if (h.blockIndex > image::kBlockCount) {
    ReportError(ImageError::kOutOfRange);
    return false;
  }
  if (const ImageError refused = session_.Admit(h); refused != ImageError::kNone) {
    ReportError(refused);
    return false;
  }
  // Block 0 names the release and so the versions to publish at the end of this update.
  if (h.blockIndex == 0) {
    using image::FirmwareHeader;
    const FirmwareHeader header(message.subspan(chunk::kHeaderSize).first<FirmwareHeader::kSize>());
    if (header.magic() != FirmwareHeader::kMagic || !FirmwareHeader::SizeInRange(header.sizeField1()) ||
        !FirmwareHeader::SizeInRange(header.sizeField2())) {
      ReportError(ImageError::kBlockInvalid);
      return false;
    }
    if (const ReleaseVersions* row = IdentifyRelease(header)) {
      job.target = *row;
    } else {
      job.target = BuildAutoDowngrade(header);
      if (job.target)
        LOG_I("Auto downgrade");
    }
  }

  // The partitions are looked up once, before anything is written: a command line that does not name both
  // usably refuses the chunk (and is looked at again at the next one).
  if (!updater_) {
    updater_.reset(new (std::nothrow) Updater(config_.cmdlinePath, trust_));
    if (updater_ && !updater_->Usable())
      updater_.reset();
  }
  if (!updater_ || !worker_.Start()) {
    // The block would be lost: say so instead of acknowledging it.
    ReportError(ImageError::kReflash);
    return false;
  }
  // Copied and summed while the previous block is still being written: the worker reads the other buffer.
  const uint32_t crc = worker_.Fill(payload).dataCrc;
  const bool last = h.IsLast();
  job.ticket = session_.Accepted(h);
  // Waits while the previous block is still being written: this is what paces the sender. A block 0 sets
  // its target only once the worker takes it, with the previous update's outcome reported: set earlier, the
  // previous update (still being verified) would publish this release's versions and this one would lose
  // them.
  worker_.HandOver(std::move(job));

  if (last)
    return true;  // its outcome comes on the status topic

  uint8_t reply[4];
  util::WriteU32Le(reply, 0, crc);
  bus_->PublishRaw(bus::topic::kUpdaterCameraChunkResponse, reply, sizeof reply);
  return true;
}

void UpdaterHandler::WriteChunk(const uint8_t* data, UpdateJob& job) {
  if (job.header.blockIndex == 0)
    session_.Start(std::move(job.target));
  else if (session_.GivenUp(job.ticket, job.header.IsLast()))
    return;  // handed over before its update failed: its error is out already
  // The update is open from its first block written to its outcome: updater-slots waits for it before it
  // changes the partition. The lock is released before the outcome is published, so that a client that
  // acts on "Success" finds the partition free.
  const image::ImageError result = updateLock_.Hold(updater_->FallbackPath())
                                       ? updater_->WriteChunk(job.header, data)
                                       : image::ImageError::kReflash;
  if (!job.header.IsLast()) {
    if (result != image::ImageError::kNone) {
      session_.Failed(result);
      updateLock_.Release();
      ReportError(result);
    }
    return;
  }
  const std::optional<ReleaseVersions> target = session_.End(result);
  if (result != image::ImageError::kNone)
    session_.Failed(result);
  updateLock_.Release();
  if (result != image::ImageError::kNone)
    ReportError(result);
  else
    ReportOutcome(target);
}

void UpdaterHandler::ReportError(image::ImageError error) {
  const char* reason = image::ReasonText(error);
  LOG_E("%s", reason);
  char text[256];
  snprintf(text, sizeof text, "Error: %s", reason);
  bus_->Publish(bus::topic::kUpdaterCameraStatus, text);
}

void UpdaterHandler::ReportOutcome(const std::optional<ReleaseVersions>& target) {
  if (target) {
    PublishDowngradeVersions(*bus_, *target);
    bus_->Publish(bus::topic::kUpdaterCameraStatus, "Restart");
  } else {
    bus_->Publish(bus::topic::kUpdaterCameraStatus, "Success");
  }
}

}  // namespace updater
