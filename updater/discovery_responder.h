#pragma once
// Answers discovery probes on the LAN: UDP port 43720, the 15-byte probe "KESTRANO-DETECT", the reply
// {"model":"KT-5810","serial":"<16 characters>"} sent without a terminator to the probe's source.
//
// Runs on a detached thread of its own for the whole life of the process, started before main; nothing joins
// it, and the process ends it by exiting. It first waits for the device data (the serial number); a cancelled
// wait gives the serial "----------------". Shares nothing with the other threads but that wait's flag.

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/device_data.h"

namespace updater {

class DiscoveryResponder {
 public:
  // Fills a device data record (platform::kDeviceDataSize bytes); false when the wait was cancelled.
  using DeviceDataWait = bool (*)(uint8_t* record);

  static constexpr uint16_t kPort = 43720;
  static constexpr char kProbe[] = "KESTRANO-DETECT";
  static constexpr size_t kProbeLength = 15;
  static constexpr size_t kReceiveBufferSize = kProbeLength + 5;
  static constexpr size_t kSerialOffset = platform::kDeviceDataSerialOffset;
  static constexpr size_t kSerialLength = platform::kDeviceDataSerialSize;

  // Starts the responder on a detached thread named "discovery"; false when no thread could be made.
  static bool StartDetached(DeviceDataWait wait);

  // The thread body: waits for the device data, builds the reply once, binds `port`, prints "res is %d\n" and
  // answers probes until a receive fails.
  static void Run(DeviceDataWait wait, uint16_t port = kPort);

  // Whether the device data wait gave a record.
  enum class Wait { kReady, kCancelled };
  // The reply text for a record (kReady) or for a cancelled wait (record ignored). A serial number that is
  // not printable ASCII, or holds a quote or a backslash, is logged once and replaced like a cancelled wait's,
  // so the reply always has its 47-byte form.
  static std::string BuildReply(Wait wait, const uint8_t* record);

  // The acceptance rule: the datagram's full length is exactly 15, its source is an IPv4 address (16-byte
  // address length), and its bytes are the probe text.
  static bool IsProbe(const uint8_t* buffer, ssize_t fullLength, socklen_t sourceLength);
};

}  // namespace updater
