#include "app/readiness_gates.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include "log/log.h"
#include "platform/shared_memory.h"

namespace app {

namespace {
std::atomic<uint8_t> systemWaitActive{0};
std::atomic<uint8_t> deviceDataWaitActive{0};
constexpr int kAttemptsPerMessage = 21;
constexpr unsigned kAttemptSleepUs = 200000;
}  // namespace

namespace detail {

bool TrySegment(const char* name, size_t neededSize, size_t markerOffset, const char* marker,
                uint8_t* record) {
  if (platform::GetSharedMemAllocSize(name) <= neededSize - 1)
    return false;
  platform::IpcShmHandle handle = platform::OpenIpcSharedMem(name, neededSize);
  if (handle == 0)
    return false;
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

void CancelDeviceDataWait() {
  deviceDataWaitActive.store(0);
}

}  // namespace app
