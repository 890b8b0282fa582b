#pragma once
// Answers discovery probes on the LAN: UDP port 43720, the 15-byte probe "KESTRANO-DETECT", the reply
// {"model":"KT-5810","serial":"<16 characters>"} sent without a terminator to the probe's source.
//
// Replies never go to a source that would reflect them onto many hosts or nowhere: a broadcast address
// (255.255.255.255 or the broadcast address of a local interface), a multicast or zero address, or port 0;
// and at most kReplyRate replies go out per second (a token bucket, ReplyLimiter), the refused ones counted
// in one log line a minute at most.
//
// Runs on a detached thread of its own for the whole life of the process, started before main; nothing joins
// it, and the process ends it by exiting. It first waits for the device data (the serial number); a cancelled
// wait gives the serial "----------------". Shares nothing with the other threads but that wait's flag.

#include <sys/socket.h>
#include <sys/types.h>

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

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
  // Replies per second under a flood (the CMake setting UPDATER_DISCOVERY_REPLY_RATE).
  static constexpr uint32_t kReplyRate = UPDATER_DISCOVERY_REPLY_RATE;

  // Starts the responder on a detached thread named "discovery"; false when no thread could be made.
  static bool StartDetached(DeviceDataWait wait);

  // The thread body: waits for the device data, builds the reply once, binds `port` and answers probes until
  // a receive fails. A socket that cannot be made or bound (the port taken by another socket) is logged as
  // an error with the system's reason, and the responder ends: the rest of the process goes on.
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

  // The address rule: false for a zero, limited-broadcast or multicast source address, for one of
  // `broadcasts` (host order), and for source port 0.
  static bool MayReplyTo(const sockaddr_in& source, std::span<const uint32_t> broadcasts);
  // The broadcast addresses (host order) of the local IPv4 interfaces; empty when they cannot be read.
  static std::vector<uint32_t> LocalBroadcasts();
};

}  // namespace updater
