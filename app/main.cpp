// The Updater process: start-up in a fixed order, a polling loop until SIGINT or SIGTERM, teardown in
// reverse.

#include <syslog.h>
#include <unistd.h>

#include "app/termination.h"
#include "log/log.h"
#include "settings/settings_storage.h"

int main(int /*argc*/, char** /*argv*/) {
  app::InstallTerminationHandler();
  openlog("Updater", LOG_PERROR, LOG_USER);
  LOG_C("\n\n/*************    Updater start    ***********************/");

  // The settings record, loaded and brought to the current layout in memory; this process never writes it back.
  SettingsStorage storage(true);
  storage.Load();

  while (app::running.load(std::memory_order_relaxed) != 0) {
    usleep(200000);
  }

  closelog();
  return 0;
}
