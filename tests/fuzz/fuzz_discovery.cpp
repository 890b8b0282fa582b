// Arbitrary datagrams through the discovery responder's acceptance rule, and arbitrary device data through
// the reply it builds.
#include <cstring>

#include "updater/discovery_responder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using updater::DiscoveryResponder;
  uint8_t buffer[DiscoveryResponder::kReceiveBufferSize] = {};
  std::memcpy(buffer, data, size < sizeof buffer ? size : sizeof buffer);
  const bool accepted = DiscoveryResponder::IsProbe(buffer, static_cast<ssize_t>(size), 16);
  if (accepted != (size == 15 && std::memcmp(data, "KESTRANO-DETECT", 15) == 0))
    __builtin_trap();
  uint8_t record[97] = {};
  std::memcpy(record, data, size < sizeof record ? size : sizeof record);
  const std::string reply = DiscoveryResponder::BuildReply(
      size % 2 == 0 ? DiscoveryResponder::Wait::kReady : DiscoveryResponder::Wait::kCancelled, record);
  if (reply.size() > 47)
    __builtin_trap();
  return 0;
}
