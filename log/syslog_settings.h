#pragma once
// The remote syslog settings as a JSON object ("server", "protocol", "level"), and the 261-byte syslog
// section of the settings record they are kept in: server text 256 bytes at 0, protocol text 4 bytes at 256,
// level byte at 260.
// Thread-bound: used on the bus callback thread.

#include <cstddef>
#include <cstdint>

#include "platform/json_object.h"

namespace logging {

namespace syslog_section {
inline constexpr size_t kSize = 261;
inline constexpr size_t kServer = 0;
inline constexpr size_t kServerCapacity = 256;
inline constexpr size_t kProtocol = 256;
inline constexpr size_t kProtocolCapacity = 4;
inline constexpr size_t kLevel = 260;
}  // namespace syslog_section

class SyslogSettings : public platform::JsonObject {
 public:
  // Members from the default section: empty server, protocol "udp", level 6.
  SyslogSettings();
  // Members from a section's texts (each read within its field) and level byte.
  explicit SyslogSettings(const uint8_t* section);
  ~SyslogSettings() override;

  // Writes the values into a section: the level always, then the server, then the protocol; stops with false
  // at the first text that does not fit its field.
  bool CopyTo(uint8_t* section) const;
  bool IsLevelValid() const { return level_.Value() <= 7; }

  // False when a pointer is null or the text needs `capacity` bytes or more without its NUL; otherwise copies
  // the text and its NUL.
  static bool CopyText(const char* text, char* destination, size_t capacity);

  const char* server() const { return server_.Text(); }
  const char* protocol() const { return protocol_.Text(); }
  uint8_t level() const { return level_.Value(); }

 private:
  void Register(const char* server, const char* protocol, uint8_t level);

  platform::JsonTextValue server_;
  platform::JsonTextValue protocol_;
  platform::JsonU8Value level_;
};

}  // namespace logging
