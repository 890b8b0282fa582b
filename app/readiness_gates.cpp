#include "app/readiness_gates.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "log/log.h"
#include "platform/shared_memory.h"
#include "util/mutex.h"
#include "util/text_copy.h"

namespace app {

namespace {
std::atomic<uint8_t> systemWaitActive{0};
std::atomic<uint8_t> deviceDataWaitActive{0};
constexpr int kAttemptsPerMessage = 21;
constexpr unsigned kAttemptSleepUs = 200000;

const char* RefusalText(platform::ShmRefusal why) {
  switch (why) {
    case platform::ShmRefusal::kLink:
      return "a symbolic link";
    case platform::ShmRefusal::kNotRegular:
      return "not a regular file";
    case platform::ShmRefusal::kWrongOwner:
      return "not owned by root";
    case platform::ShmRefusal::kWritableByOthers:
      return "writable by others";
    case platform::ShmRefusal::kUnreadable:
      return "cannot be read";
    case platform::ShmRefusal::kNone:
    case platform::ShmRefusal::kMissing:
    case platform::ShmRefusal::kTooSmall:
      break;
  }
  return nullptr;  // not ready yet, as a segment still to be published is: nothing to say
}

// The refusals already reported, by segment name and kind: a hostile segment is reported once, not at every
// attempt of a wait that may go on for hours. Both gates' threads come here.
class RefusalLog {
 public:
  void Report(const char* name, platform::ShmRefusal why) EXCLUDES(lock_) {
    const char* text = RefusalText(why);
    if (text == nullptr)
      return;
    {
      util::MutexLock hold(lock_);
      for (const auto& [seen, kind] : reported_) {
        if (kind == why && seen == name)
          return;
      }
      reported_.emplace_back(name, why);
    }
    LOG_E("Segment '%s' refused: %s", name, text);
  }

 private:
  util::Mutex lock_;
  std::vector<std::pair<std::string, platform::ShmRefusal>> reported_ GUARDED_BY(lock_);
};

RefusalLog& Refusals() {
  static RefusalLog log;
  return log;
}

}  // namespace

namespace detail {

bool TrySegment(const char* name, size_t neededSize, size_t markerOffset, const char* marker,
                uint8_t* record) {
  platform::ShmRefusal why = platform::ShmRefusal::kNone;
  if (platform::GetSharedMemAllocSize(name, &why) <= neededSize - 1) {
    Refusals().Report(name, why);
    return false;
  }
  platform::IpcShmHandle handle = platform::OpenIpcSharedMem(name, neededSize, &why);
  if (handle == 0) {
    Refusals().Report(name, why);
    return false;
  }
  const uint8_t* address = nullptr;
  size_t size = 0;
  if (!platform::RetreiveIpcSharedMemAddress(handle, &address, &size) || size <= neededSize - 1) {
    platform::CloseIpcSharedMem(&handle);
    return false;
  }
  // The marker is compared within its own 33 bytes: a text without its NUL there never matches.
  const bool ready = std::memcmp(address + markerOffset, marker, kMarkerSize) == 0;
  if (record != nullptr)
    std::memcpy(record, address, kDeviceDataSize);
  platform::CloseIpcSharedMem(&handle);
  return ready;
}

bool Wait(const WaitSpec& gate, uint8_t* record, CancelFlag which) {
  std::atomic<uint8_t>& flag = which == CancelFlag::kDeviceData ? deviceDataWaitActive : systemWaitActive;
  flag.store(1);
  int counter = kAttemptsPerMessage;
  for (;;) {
    if (flag.load() == 0)
      return false;
    if (TrySegment(gate.name, gate.neededSize, gate.markerOffset, gate.marker, record))
      return flag.load() != 0;
    usleep(gate.sleepUs);
    if (--counter == 0) {
      LOG_I("%s", gate.waitingMessage);
      counter = kAttemptsPerMessage;
    }
  }
}

const WaitSpec kSystemReadyGate{kSystemSegment, kSystemSegmentSize,         0,
                                kSystemMarker,  "waiting for system ready", kAttemptSleepUs};
const WaitSpec kDeviceDataReadyGate{kDeviceDataSegment, kDeviceDataSegmentSize,          kDeviceDataSize,
                                    kDeviceDataMarker,  "waiting for device data ready", kAttemptSleepUs};

}  // namespace detail

bool WaitSystemReady() {
  return detail::Wait(detail::kSystemReadyGate, nullptr, detail::CancelFlag::kSystem);
}

void CancelSystemReadyWait() {
  systemWaitActive.store(0);
}

bool ReadDeviceData(DeviceData& record) {
  return detail::TrySegment(kDeviceDataSegment, kDeviceDataSegmentSize, kDeviceDataSize, kDeviceDataMarker,
                            record.data());
}

bool WaitDeviceDataReady(DeviceData& record) {
  return detail::Wait(detail::kDeviceDataReadyGate, record.data(), detail::CancelFlag::kDeviceData);
}

std::string IdentityText(const DeviceData& record) {
  const std::string text = util::ReadField(
      std::span<const uint8_t>(record.data() + kDeviceDataIdentityOffset, kDeviceDataIdentitySize));
  if (platform::IsPlainDeviceText(text))
    return text;
  LOG_E("Device data: identity text refused");
  return std::string();
}

void CancelDeviceDataWait() {
  deviceDataWaitActive.store(0);
}

}  // namespace app
