#include "updater/updater_handler.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "bus/bus_client.h"
#include "bus/topic_catalogue.h"
#include "log/log.h"
#include "updater/firmware_header.h"
#include "util/byte_codec.h"
#include "util/crc32.h"

UpdaterHandler::UpdaterHandler(BusClient* bus, SettingsStorage* storage, const char* cmdlinePath)
    : bus_(bus), storage_(storage), cmdlinePath_(cmdlinePath ? cmdlinePath : "") {
  topics_.insert(topic::kUpdaterCameraChunkPut);
  topics_.insert(topic::kUpdaterCameraChunkResponse);
  topics_.insert(topic::kUpdaterCameraStatus);
  topics_.insert(topic::kSettingsSyslogGet);
  bus_->AddHandler(this);
}

UpdaterHandler::~UpdaterHandler() {
  // Unregister first: once RemoveHandler has returned no further chunk can be handed to the worker, so the
  // stop below finds at most the chunk in hand, which is still written.
  bus_->RemoveHandler(this);
  StopWorker();
}

bool UpdaterHandler::OnMessage(const char* topic, const uint8_t* payload, int32_t length) {
  if (topic == nullptr)
    return false;
  if (strcmp(topic, topic::kUpdaterCameraChunkPut) == 0)
    return HandleChunk(payload, length);
  if (strcmp(topic, topic::kSettingsSyslogGet) == 0)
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
    updater_.reset(new (std::nothrow) Updater(cmdlinePath_.empty() ? nullptr : cmdlinePath_.c_str()));
  if (!copies_)
    copies_.reset(new (std::nothrow) uint8_t[2 * chunk::kMessageSize]);
  if (!updater_ || !copies_ || !StartWorker()) {
    // The block would be lost: say so instead of acknowledging it.
    ReportError(kReasonReflash);
    return false;
  }
  // Copied and summed while the previous block is still being written: the worker reads the other buffer.
  uint8_t* copy = Copy(fillSlot_);
  memcpy(copy, payload, chunk::kMessageSize);
  const uint32_t crc = crc32(0, copy + chunk::kHeaderSize, static_cast<unsigned int>(chunk::kDataSize));
  // Waits while the previous block is still being written: this is what paces the sender. A block 0 replaces
  // the target only once the worker takes it, with the previous update's outcome reported: set earlier, the
  // previous update (still being verified) would publish this release's versions and this one would lose
  // them.
  HandOver(fillSlot_, h.blockIndex == 0 ? &target : nullptr);
  fillSlot_ ^= 1;

  if (h.IsLast())
    return true;  // its outcome comes on the status topic

  uint8_t reply[4];
  bytes::WriteU32Le(reply, 0, crc);
  bus_->PublishRaw(topic::kUpdaterCameraChunkResponse, reply, sizeof reply);
  return true;
}

bool UpdaterHandler::StartWorker() {
  if (workerStarted_)
    return true;
  workerStarted_ = threadStart_(&worker_, nullptr, FlashWorkerThread, this) == 0;
  return workerStarted_;
}

void* UpdaterHandler::FlashWorkerThread(void* arg) {
  auto* self = static_cast<UpdaterHandler*>(arg);
  pthread_setname_np(pthread_self(), "flash-worker");
  std::unique_lock<std::mutex> lock(self->workLock_);
  for (;;) {
    // A chunk handed over before the stop is still written.
    self->workReady_.wait(lock, [self] { return self->workPending_ || self->stopWorker_; });
    if (!self->workPending_)
      break;
    self->workPending_ = false;
    self->workerBusy_ = true;
    const int slot = self->pendingSlot_;
    const bool setsTarget = self->pendingSetsTarget_;
    std::optional<ReleaseVersions> target = std::move(self->pendingTarget_);
    lock.unlock();
    self->workTaken_.notify_one();
    if (setsTarget)
      self->SetDowngradeTarget(std::move(target));
    self->updater_->FlashWorker(*self, std::span<const uint8_t>(self->Copy(slot), chunk::kMessageSize));
    lock.lock();
    self->workerBusy_ = false;
  }
  return nullptr;
}

void UpdaterHandler::HandOver(int slot, std::optional<ReleaseVersions>* target) {
  std::unique_lock<std::mutex> lock(workLock_);
  // A chunk handed to an idle worker may not have been taken yet: it is taken before this one.
  workTaken_.wait(lock, [this] { return !workPending_; });
  const bool previousBlockInHand = workerBusy_;
  workPending_ = true;
  pendingSlot_ = slot;
  pendingSetsTarget_ = target != nullptr;
  pendingTarget_ = target ? std::move(*target) : std::nullopt;
  workReady_.notify_one();
  // An idle worker has written every earlier block: no need to wait for its wake-up. A busy one takes this
  // chunk only once its block is written, which is what paces the sender.
  if (previousBlockInHand)
    workTaken_.wait(lock, [this] { return !workPending_; });
}

void UpdaterHandler::StopWorker() {
  if (!workerStarted_)
    return;
  {
    std::lock_guard<std::mutex> lock(workLock_);
    stopWorker_ = true;
  }
  workReady_.notify_one();
  pthread_join(worker_, nullptr);
  workerStarted_ = false;
}

void UpdaterHandler::SetDowngradeTarget(std::optional<ReleaseVersions> target) {
  std::lock_guard<std::mutex> lock(targetLock_);
  downgradeTarget_ = std::move(target);
}

void UpdaterHandler::ReportError(const char* reason) {
  LOG_E("%s", reason);
  char text[256];
  snprintf(text, sizeof text, "Error: %s", reason);
  bus_->Publish(topic::kUpdaterCameraStatus, text);
}

void UpdaterHandler::ReportOutcome() {
  // Taken and cleared in one step under the lock: the bus thread reads and writes the same field.
  std::optional<ReleaseVersions> target;
  {
    std::lock_guard<std::mutex> lock(targetLock_);
    target.swap(downgradeTarget_);
  }
  if (target) {
    PublishDowngradeVersions(*bus_, *target);
    bus_->Publish(topic::kUpdaterCameraStatus, "Restart");
  } else {
    bus_->Publish(topic::kUpdaterCameraStatus, "Success");
  }
}
