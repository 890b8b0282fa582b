#pragma once
// Waits for the two readiness segments that the device's other processes publish, and reads the device data.
//
// "SystemAvailability" (33 bytes) holds the system marker at offset 0; "DeviceDataAvailability" (130 bytes)
// holds the 97-byte device data record and the device data marker at offset 97. A segment is ready only when
// its 33 marker bytes are exactly the marker text and its NUL; a missing, short or wrongly marked segment is
// simply not ready yet. Nothing is ever read past a segment's end. A segment refused by the shared-memory
// layer (a link, not a regular file, another owner, writable by others) is not ready either; each kind of
// refusal is logged once per segment, "[E] Segment '<name>' refused: <kind>".
//
// WaitSystemReady runs on the main thread, WaitDeviceDataReady on the discovery responder's thread; the
// Cancel functions only clear atomic flags and are async-signal-safe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/device_data.h"

namespace app {

// The segment layout, named here for the gates' callers.
using platform::kDeviceDataIdentityOffset;
using platform::kDeviceDataIdentitySize;
using platform::kDeviceDataMacOffset;
using platform::kDeviceDataMarker;
using platform::kDeviceDataSegment;
using platform::kDeviceDataSegmentSize;
using platform::kDeviceDataSerialOffset;
using platform::kDeviceDataSerialSize;
using platform::kDeviceDataSize;
using platform::kMarkerSize;
using platform::kSystemMarker;
using platform::kSystemSegment;
using platform::kSystemSegmentSize;

using DeviceData = std::array<uint8_t, kDeviceDataSize>;

// True once "SystemAvailability" carries its marker; false when cancelled.
bool WaitSystemReady();
void CancelSystemReadyWait();

// One attempt, no waiting: fills `record` from the segment (whatever its marker says, when the segment is big
// enough) and returns true when the marker matched.
bool ReadDeviceData(DeviceData& record);

// Waits until the device data are ready, filling `record`; false when cancelled.
bool WaitDeviceDataReady(DeviceData& record);
void CancelDeviceDataWait();

// The identity text of a record (read within its field), or an empty text, with one error line, when it is
// not printable ASCII or holds a quote or a backslash.
std::string IdentityText(const DeviceData& record);

namespace detail {
// One attempt on a segment: `markerOffset` 0 for the system, 97 for the device data (which also copies the
// record into `record` when not null).
bool TrySegment(const char* name, size_t neededSize, size_t markerOffset, const char* marker,
                uint8_t* record);

// The wait loop over a segment, with its own waiting message; `sleepUs` between attempts.
struct WaitSpec {
  const char* name;
  size_t neededSize;
  size_t markerOffset;
  const char* marker;
  const char* waitingMessage;
  unsigned sleepUs;
};
// Which cancel flag a wait watches: CancelSystemReadyWait's or CancelDeviceDataWait's.
enum class CancelFlag { kSystem, kDeviceData };
bool Wait(const WaitSpec& gate, uint8_t* record, CancelFlag flag);

// The two gates as WaitSystemReady and WaitDeviceDataReady run them.
extern const WaitSpec kSystemReadyGate;
extern const WaitSpec kDeviceDataReadyGate;
}  // namespace detail

}  // namespace app
