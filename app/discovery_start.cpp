// Starts the discovery responder during static initialisation, before main runs, so that the panel answers
// probes whatever happens to main (even while it waits for the system). The thread is detached and ends with
// the process.

#include "app/readiness_gates.h"
#include "updater/discovery_responder.h"

namespace {

bool WaitForDeviceData(uint8_t* record) {
  app::DeviceData data{};
  const bool ready = app::WaitDeviceDataReady(data);
  std::copy(data.begin(), data.end(), record);
  return ready;
}

const bool discovery_started = updater::DiscoveryResponder::StartDetached(WaitForDeviceData);

}  // namespace
