#include "log/syslog_settings.h"

#include <cstring>
#include <string>

namespace logging {

namespace {
std::string FieldText(const uint8_t* field, size_t size) {
  const char* text = reinterpret_cast<const char*>(field);
  return std::string(text, strnlen(text, size));
}
}  // namespace

SyslogSettings::SyslogSettings() {
  Register("", "udp", 6);
}

SyslogSettings::SyslogSettings(const uint8_t* section) {
  // The section's texts are NUL-terminated within their fields in a sound record; a record from the field
  // may lack the NUL, so each text is read within its own field only.
  const std::string server = FieldText(section + syslog_section::kServer, syslog_section::kServerCapacity);
  const std::string protocol =
      FieldText(section + syslog_section::kProtocol, syslog_section::kProtocolCapacity);
  Register(server.c_str(), protocol.c_str(), section[syslog_section::kLevel]);
}

SyslogSettings::~SyslogSettings() = default;

void SyslogSettings::Register(const char* server, const char* protocol, uint8_t level) {
  server_ = InsertValue("server", server, static_cast<int>(syslog_section::kServerCapacity), false);
  protocol_ = InsertValue("protocol", protocol, static_cast<int>(syslog_section::kProtocolCapacity), false);
  level_ = InsertValue("level", static_cast<unsigned char>(level), false);
}

bool SyslogSettings::CopyText(const char* text, char* destination, size_t capacity) {
  if (text == nullptr || destination == nullptr)
    return false;
  const size_t length = std::strlen(text);
  if (length >= capacity)
    return false;
  std::memcpy(destination, text, length + 1);
  return true;
}

bool SyslogSettings::CopyTo(uint8_t* section) const {
  // Both texts are checked before anything is written: the section always holds one whole set of values,
  // the one the remote client was last given, so that a later payload is compared with what is in force.
  const char* server = server_.Text();
  const char* protocol = protocol_.Text();
  if (server == nullptr || protocol == nullptr || std::strlen(server) >= syslog_section::kServerCapacity ||
      std::strlen(protocol) >= syslog_section::kProtocolCapacity)
    return false;
  section[syslog_section::kLevel] = level_.Value();
  return CopyText(server, reinterpret_cast<char*>(section + syslog_section::kServer),
                  syslog_section::kServerCapacity) &&
         CopyText(protocol, reinterpret_cast<char*>(section + syslog_section::kProtocol),
                  syslog_section::kProtocolCapacity);
}

}  // namespace logging
