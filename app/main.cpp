// The Updater process: start-up in a fixed order, a polling loop until SIGINT or SIGTERM, teardown in
// reverse.

#include <syslog.h>
#include <unistd.h>
#include <cstdlib>

#include "app/readiness_gates.h"
#include "app/termination.h"
#include "bus/bus_client.h"
#include "log/log.h"
#include "log/remote_syslog.h"
#include "settings/settings_storage.h"
#include "updater/updater_handler.h"

int main(int /*argc*/, char** /*argv*/) {
  app::InstallTerminationHandler();
  openlog("Updater", LOG_PERROR, LOG_USER);
  LOG_C("\n\n/*************    Updater start    ***********************/");

  if (!app::WaitSystemReady()) {
    exit(-1);  // cancelled by SIGINT/SIGTERM: nothing was created, nothing is torn down
  }

  // The settings record, loaded and brought to the current layout in memory; this process never writes it
  // back.
  SettingsStorage storage(true);
  storage.Load();

  // One look at the device data, without waiting: until they are published the source name carries an empty
  // identity and a zero MAC address for the whole run.
  app::DeviceData device_data{};
  (void)app::ReadDeviceData(device_data);
  logging::SetRemoteSyslogSource(
      reinterpret_cast<const char*>(device_data.data() + app::kDeviceDataIdentityOffset),
      device_data.data() + app::kDeviceDataMacOffset);

  // The bus and the update path; from Connect on, messages arrive on the MQTT library's thread. Destroyed in
  // reverse order: the handler (it waits for a flash worker that still writes) before the bus client.
  BusClient bus;
  UpdaterHandler handler(&bus, &storage);
  bus.Connect("Updater");

  while (app::running.load(std::memory_order_relaxed) != 0) {
    usleep(200000);
  }

  closelog();
  logging::StopRemoteSyslog();
  return 0;
}
