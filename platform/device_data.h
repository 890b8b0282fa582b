#pragma once
// The device's identity as the device's other processes publish it: the readiness segments, the layout of the
// device data record, and the model name this panel reports (discovery replies, the remote syslog source).
// Constant data and one pure rule.

#include <cstddef>
#include <string_view>

namespace platform {

// The panel's model name.
inline constexpr char kModelName[] = "KT-5810";

// The device data record (97 bytes): the panel's identity text (at most 30 characters and a NUL), its MAC
// address (6 bytes) and its serial number (16 characters, no NUL).
inline constexpr size_t kDeviceDataSize = 97;
inline constexpr size_t kDeviceDataIdentityOffset = 12;
inline constexpr size_t kDeviceDataIdentitySize = 31;
inline constexpr size_t kDeviceDataMacOffset = 43;
inline constexpr size_t kDeviceDataSerialOffset = 49;
inline constexpr size_t kDeviceDataSerialSize = 16;

// The readiness segments: "SystemAvailability" holds the system marker at offset 0; "DeviceDataAvailability"
// holds the device data record and, at offset kDeviceDataSize, the device data marker. A marker is its 32
// characters and the NUL.
inline constexpr char kSystemSegment[] = "SystemAvailability";
inline constexpr char kDeviceDataSegment[] = "DeviceDataAvailability";
inline constexpr char kSystemMarker[] = "2A65D03A57E4425D889BADF242ABD82C";
inline constexpr char kDeviceDataMarker[] = "689D310A2BA046D4A22EB17539C6D87C";
inline constexpr size_t kMarkerSize = 33;
inline constexpr size_t kSystemSegmentSize = 33;
inline constexpr size_t kDeviceDataSegmentSize = 130;

static_assert(kDeviceDataIdentityOffset + kDeviceDataIdentitySize == kDeviceDataMacOffset);
static_assert(kDeviceDataSerialOffset + kDeviceDataSerialSize <= kDeviceDataSize);
static_assert(sizeof kSystemMarker == kMarkerSize && sizeof kDeviceDataMarker == kMarkerSize);
static_assert(kDeviceDataSize + kMarkerSize == kDeviceDataSegmentSize);

// Whether a text of the device data may be used: printable ASCII without quotes or backslashes. These texts
// go into syslog lines and the discovery reply's JSON, where a control byte or a quote would forge records or
// fields; a text that breaks the rule counts as missing.
constexpr bool IsPlainDeviceText(std::string_view text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\')
      return false;
  }
  return true;
}

}  // namespace platform
