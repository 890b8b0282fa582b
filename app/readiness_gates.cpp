#include "app/readiness_gates.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include "log/log.h"
#include "platform/shared_memory.h"

namespace app {

namespace {
std::atomic<uint8_t> system_wait_active{0};
std::atomic<uint8_t> device_data_wait_active{0};
constexpr int kAttemptsPerMessage = 21;
constexpr unsigned kAttemptSleepUs = 200000;
}  // namespace

namespace detail {

bool TrySegment(const char* name, size_t needed_size, size_t marker_offset, const char* marker,
                uint8_t* record) {
  if (GetSharedMemAllocSize(name) <= needed_size - 1)
    return false;
  IpcShmHandle handle = OpenIpcSharedMem(name, needed_size);
  if (handle == 0)
    return false;
  const uint8_t* address = nullptr;
  size_t size = 0;
  if (!RetreiveIpcSharedMemAddress(handle, &address, &size) || size <= needed_size - 1) {
    CloseIpcSharedMem(&handle);
    return false;
  }
  // The marker is compared within its own 33 bytes: a text without its NUL there never matches.
  const bool ready = std::memcmp(address + marker_offset, marker, kMarkerSize) == 0;
  if (record != nullptr)
    std::memcpy(record, address, kDeviceDataSize);
  CloseIpcSharedMem(&handle);
  return ready;
}

bool Wait(const WaitSpec& gate, uint8_t* record, bool device_flag) {
  std::atomic<uint8_t>& flag = device_flag ? device_data_wait_active : system_wait_active;
  flag.store(1);
  int counter = kAttemptsPerMessage;
  for (;;) {
    if (flag.load() == 0)
      return false;
    if (TrySegment(gate.name, gate.needed_size, gate.marker_offset, gate.marker, record))
      return flag.load() != 0;
    usleep(gate.sleep_us);
    if (--counter == 0) {
      LOG_I("%s", gate.waiting_message);
      counter = kAttemptsPerMessage;
    }
  }
}

}  // namespace detail

bool WaitSystemReady() {
  static constexpr detail::WaitSpec kSpec{kSystemSegment, kSystemSegmentSize,         0,
                                          kSystemMarker,  "waiting for system ready", kAttemptSleepUs};
  return detail::Wait(kSpec, nullptr, false);
}

void CancelSystemReadyWait() {
  system_wait_active.store(0);
}

bool ReadDeviceData(DeviceData& record) {
  return detail::TrySegment(kDeviceDataSegment, kDeviceDataSegmentSize, kDeviceDataSize, kDeviceDataMarker,
                            record.data());
}

bool WaitDeviceDataReady(DeviceData& record) {
  static constexpr detail::WaitSpec kSpec{
      kDeviceDataSegment, kDeviceDataSegmentSize,          kDeviceDataSize,
      kDeviceDataMarker,  "waiting for device data ready", kAttemptSleepUs};
  return detail::Wait(kSpec, record.data(), true);
}

void CancelDeviceDataWait() {
  device_data_wait_active.store(0);
}

}  // namespace app
