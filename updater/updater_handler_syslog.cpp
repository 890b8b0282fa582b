// The remote syslog settings on "settings/syslog/get": the JSON payload is compared with the syslog section
// of the in-memory settings record, a change is written into the record and handed to the remote syslog
// client, on the settings inbox's thread (the bus thread only hands the payload over). Nothing is logged on
// any of these paths.

#include <string>

#include "log/remote_syslog.h"
#include "log/syslog_settings.h"
#include "settings/settings_record.h"
#include "settings/settings_storage.h"
#include "updater/updater_handler.h"

namespace updater {

namespace {
// Settings payloads are a few hundred bytes; a larger one is refused before it is read (by the settings
// inbox already), as text that is not JSON.
constexpr int32_t kMaxSettingsPayload = SettingsInbox::kCapacity;

uint8_t* SyslogSection(settings::SettingsStorage* storage) {
  return storage->Record().data() + settings::record::kSyslogSectionOffset;
}
}  // namespace

bool UpdaterHandler::HandleSyslogSettings(const uint8_t* payload, int32_t length) {
  if (storage_ == nullptr || payload == nullptr || length < 0 || length > kMaxSettingsPayload)
    return false;
  // The payload is taken as a NUL-terminated text: whatever follows a NUL inside it is not part of it.
  const std::string text(reinterpret_cast<const char*>(payload), static_cast<size_t>(length));
  logging::SyslogSettings received;
  if (!received.FromJsonString(text.c_str(), -1))
    return false;
  if (!received.IsLevelValid())
    return false;
  return ApplySyslogSettings(received);
}

bool UpdaterHandler::ApplySyslogSettings(const logging::SyslogSettings& received) {
  uint8_t* section = SyslogSection(storage_);
  {
    const logging::SyslogSettings current(section);
    if (received.Equals(&current))
      return true;  // in force already: the running worker is not touched
  }
  // The process's storage is read-only, so no store can capture the section while it is written here.
  if (!received.CopyTo(section))
    return false;
  logging::ReconfigureRemoteSyslog(
      reinterpret_cast<const char*>(section + logging::syslog_section::kServer),
      reinterpret_cast<const char*>(section + logging::syslog_section::kProtocol),
      section + logging::syslog_section::kLevel);
  return true;
}

}  // namespace updater
