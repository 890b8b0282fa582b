#pragma once
// Texts from outside (settings, device data) printed on a line-oriented channel: control bytes, DEL and bytes
// above 0x7E are written as \xNN and a backslash as \\, so such a text can never end the line or start one of
// its own. Reentrant.

#include <cstdio>
#include <string>
#include <string_view>

namespace util {

inline std::string EscapeControlBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte >= 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace util
