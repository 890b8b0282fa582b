#include "updater/updater_handler.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "bus/bus_client.h"
#include "bus/topic_catalogue.h"
#include "log/log.h"
#include "updater/firmware_header.h"
#include "util/byte_codec.h"

namespace updater {

UpdaterHandler::UpdaterHandler(bus::BusClient* bus, settings::SettingsStorage* storage,
                               const char* cmdlinePath, const char* imageKeysPath,
                               const char* rollbackFloorPath)
    : trust_(ImageTrust::Load(imageKeysPath ? imageKeysPath : UPDATER_IMAGE_KEYS_PATH,
                              rollbackFloorPath ? rollbackFloorPath : UPDATER_ROLLBACK_FLOOR_PATH)),
      bus_(bus),
      storage_(storage),
      cmdlinePath_(cmdlinePath ? cmdlinePath : "") {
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
    return HandleSyslogSettings(payload, length);
  // Among the rest, the process's own replies and status texts, which come back because it subscribes them.
  return false;
}

bool UpdaterHandler::HandleChunk(const uint8_t* payload, int32_t length) {
  // The length is checked before the header is read, so a short message is never read past its end.
  if (payload == nullptr || length != static_cast<int32_t>(chunk::kMessageSize)) {
    ReportError(kReasonBadChunkSize);
    return false;
  }
  const std::span<const uint8_t> message(payload, chunk::kMessageSize);
  const chunk::ChunkHeader h = chunk::DecodeHeader(message);
  if (h.dataLength != chunk::kDataSize) {
    ReportError(kReasonBadChunkSize);
    return false;
  }
  if (h.blockIndex > kMaxBlockIndex) {
    ReportError(kReasonOutOfRange);
    return false;
  }
  if (trust_.Installed() && h.blockIndex != 0 && !updateOpen_) {
    ReportError(kReasonBlockInvalid);
    return false;
  }
  const std::span<const uint8_t> data = message.subspan(chunk::kHeaderSize);
  // Block 0 names the release and so the versions to publish at the end of this update.
  std::optional<ReleaseVersions> target;
  if (h.blockIndex == 0) {
    using updater::FirmwareHeader;
    const FirmwareHeader header(data.first<FirmwareHeader::kSize>());
    if (header.magic() != FirmwareHeader::kMagic || !FirmwareHeader::SizeInRange(header.sizeField1()) ||
        !FirmwareHeader::SizeInRange(header.sizeField2())) {
      ReportError(kReasonBlockInvalid);
      return false;
    }
    const std::span<const uint8_t> headerBytes = header.bytes();
    if (const ReleaseVersions* row = IdentifyRelease(headerBytes)) {
      target = *row;
    } else {
      target = BuildAutoDowngrade(headerBytes);
      if (target)
        LOG_I("Auto downgrade");
    }
  }

  if (!updater_)
    updater_.reset(new (std::nothrow)
                       Updater(cmdlinePath_.empty() ? nullptr : cmdlinePath_.c_str(), &trust_));
  if (!updater_ || !worker_.Start()) {
    // The block would be lost: say so instead of acknowledging it.
    ReportError(kReasonReflash);
    return false;
  }
  // Copied and summed while the previous block is still being written: the worker reads the other buffer.
  const uint32_t crc = worker_.Fill(payload).dataCrc;
  // Waits while the previous block is still being written: this is what paces the sender. A block 0 replaces
  // the target only once the worker takes it, with the previous update's outcome reported: set earlier, the
  // previous update (still being verified) would publish this release's versions and this one would lose
  // them.
  worker_.HandOver(h.blockIndex == 0 ? &target : nullptr);
  // A last chunk ends the update whatever its outcome: the partition is not written again before a block 0.
  updateOpen_ = !h.IsLast() && (updateOpen_ || h.blockIndex == 0);

  if (h.IsLast())
    return true;  // its outcome comes on the status topic

  uint8_t reply[4];
  util::WriteU32Le(reply, 0, crc);
  bus_->PublishRaw(bus::topic::kUpdaterCameraChunkResponse, reply, sizeof reply);
  return true;
}

void UpdaterHandler::WriteChunk(std::span<const uint8_t> message, std::optional<ReleaseVersions>* newTarget) {
  if (newTarget)
    SetDowngradeTarget(std::move(*newTarget));
  updater_->FlashWorker(*this, message);
}

void UpdaterHandler::SetDowngradeTarget(std::optional<ReleaseVersions> target) {
  util::MutexLock hold(targetLock_);
  downgradeTarget_ = std::move(target);
}

void UpdaterHandler::ReportError(const char* reason) {
  LOG_E("%s", reason);
  char text[256];
  snprintf(text, sizeof text, "Error: %s", reason);
  bus_->Publish(bus::topic::kUpdaterCameraStatus, text);
}

void UpdaterHandler::ReportOutcome() {
  // Taken and cleared in one step under the lock: the bus thread reads and writes the same field.
  std::optional<ReleaseVersions> target;
  {
    util::MutexLock hold(targetLock_);
    target.swap(downgradeTarget_);
  }
  if (target) {
    PublishDowngradeVersions(*bus_, *target);
    bus_->Publish(bus::topic::kUpdaterCameraStatus, "Restart");
  } else {
    bus_->Publish(bus::topic::kUpdaterCameraStatus, "Success");
  }
}

}  // namespace updater
