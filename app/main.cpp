// The Updater process: start-up in a fixed order, a polling loop until SIGINT or SIGTERM, teardown in
// reverse.

#include <syslog.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/readiness_gates.h"
#include "app/start_banner.h"
#include "app/termination.h"
#include "bus/bus_client.h"
#include "log/remote_syslog.h"
#include "log/syslog_settings.h"
#include "settings/settings_record.h"
#include "settings/settings_storage.h"
#include "updater/updater_config.h"
#include "updater/updater_handler.h"
#include "util/build_version.h"
#include "util/text_copy.h"

// The syslog client reads the section by the same field layout the record defines.
static_assert(settings::record::kSyslogServer + logging::syslog_section::kServerCapacity ==
              settings::record::kSyslogProtocol);
static_assert(settings::record::kSyslogProtocol + logging::syslog_section::kProtocolCapacity ==
              settings::record::kSyslogLevel);

// What --help prints.
constexpr char kHelp[] =
    "Usage: Updater\n"
    "  or:  Updater --help | --version\n"
    "The firmware-update process of the panel: it takes firmware images from the local bus, writes them "
    "into\n"
    "the fallback partition and reports the outcome, until SIGTERM or SIGINT. It has no options and reads "
    "no\n"
    "configuration file; any other argument is ignored. The manual page Updater(8) has the details.\n"
    "\n"
    "      --help     print this help and exit\n"
    "      --version  print the version and exit\n";

int main(int argc, char** argv) {
  // The two words the process answers, without starting; every other argument is ignored.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Updater (updater) %s\n", util::BuildVersion());
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
  }

  app::InstallTerminationHandler();
  openlog("Updater", LOG_PERROR, LOG_USER);
  app::LogStartBanner();

  if (!app::WaitSystemReady()) {
    exit(-1);  // cancelled by SIGINT/SIGTERM: nothing was created, nothing is torn down
  }

  // The settings record, loaded and brought to the current layout in memory; this process never writes it
  // back.
  settings::SettingsStorage storage(settings::SettingsStorage::Mode::kReadOnly);
  storage.Load();

  // The remote syslog client from the record's syslog section; each text is read within its own field.
  {
    const auto record = storage.Record();
    const std::string server = util::ReadField(
        record.subspan(settings::record::kSyslogServer, logging::syslog_section::kServerCapacity));
    const std::string protocol = util::ReadField(
        record.subspan(settings::record::kSyslogProtocol, logging::syslog_section::kProtocolCapacity));
    logging::StartRemoteSyslog(server.c_str(), protocol.c_str(),
                               &storage.Record()[settings::record::kSyslogLevel]);
  }

  // One look at the device data, without waiting: until they are published the source name carries an empty
  // identity and a zero MAC address for the whole run. An identity that is not plain text counts as missing.
  app::DeviceData deviceData{};
  (void)app::ReadDeviceData(deviceData);
  const std::string identity = app::IdentityText(deviceData);
  logging::SetRemoteSyslogSource(identity.c_str(), deviceData.data() + app::kDeviceDataMacOffset);

  // The bus and the update path; from Connect on, messages arrive on the MQTT library's thread. Destroyed in
  // reverse order: the handler (it waits for a flash worker that still writes) before the bus client.
  // The MQTT library sets SIGPIPE to ignored when the bus client makes its client: it writes to the broker's
  // socket with write(), which cannot pass MSG_NOSIGNAL. That is kept: a broker that goes away mid-send must
  // end the connection, not the process. (The remote syslog client sends with MSG_NOSIGNAL itself.)
  const updater::UpdaterConfig config = updater::UpdaterConfig::Defaults();
  bus::BusClient bus;
  updater::UpdaterHandler handler(&bus, &storage, config);
  bus.Connect("Updater", config.busCredentialDir.c_str());

  while (app::running.load(std::memory_order_relaxed) != 0) {
    usleep(200000);
  }

  closelog();
  logging::StopRemoteSyslog();
  return 0;
}
