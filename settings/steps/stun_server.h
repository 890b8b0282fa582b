#pragma once
// The STUN server that a record built from defaults names (the STUN block added in 0x41A5). One public
// server, kept here only.

#include <array>
#include <cstddef>

namespace settings::steps {

inline constexpr char kStunServerHost[] = "stun.l.google.com";

// "stun:" + host + ":19302", NUL-terminated.
inline constexpr auto kStunServerUri = [] {
  constexpr char kScheme[] = "stun:";
  constexpr char kPort[] = ":19302";
  std::array<char, sizeof(kScheme) - 1 + sizeof(kStunServerHost) - 1 + sizeof(kPort)> uri{};
  size_t n = 0;
  for (size_t i = 0; kScheme[i]; ++i)
    uri[n++] = kScheme[i];
  for (size_t i = 0; kStunServerHost[i]; ++i)
    uri[n++] = kStunServerHost[i];
  for (size_t i = 0; kPort[i]; ++i)
    uri[n++] = kPort[i];
  uri[n] = '\0';
  return uri;
}();

}  // namespace settings::steps
