// Arbitrary "settings/syslog/get" payloads parsed into the syslog settings and written into a section.
#include <array>
#include <cstring>
#include <string>

#include "log/syslog_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string payload(reinterpret_cast<const char*>(data), size);
  logging::SyslogSettings received;
  if (!received.FromJsonString(payload.c_str(), -1) || !received.IsLevelValid())
    return 0;
  std::array<uint8_t, logging::syslog_section::kSize> section{};
  section.fill(0xA5);
  logging::SyslogSettings stored(section.data());
  if (received.Equals(&stored))
    return 0;
  if (received.CopyTo(section.data())) {
    // A written section reads back as what was received.
    logging::SyslogSettings again(section.data());
    if (!again.Equals(&received))
      __builtin_trap();
  }
  return 0;
}
