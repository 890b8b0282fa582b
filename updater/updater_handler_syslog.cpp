// The remote syslog settings on "settings/syslog/get": the JSON payload is compared with the syslog section
// of the in-memory settings record, a change is written into the record and handed to the remote syslog
// client.

#include "updater/updater_handler.h"

// Until the remote syslog client exists there is nothing to reconfigure: the settings are not taken.
bool UpdaterHandler::HandleSyslogSettings(const uint8_t* /*payload*/, int32_t /*length*/) {
  return false;
}
