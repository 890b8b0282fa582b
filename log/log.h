#pragma once
// The log statement: every message is written to the local system log with its four-character severity
// prefix, then handed to `Log` with the same text without the prefix, for the remote syslog client.
//
// `Log` may be called from any thread at any time. It has no effect while no remote syslog client is running,
// and it never waits for the network. The remote client's own send warning bypasses it (local line only).

#include <syslog.h>

// Remote half of a log statement. Filters by level, formats into a 512-byte buffer (at most 511 characters)
// and queues the line for the remote syslog client; silently does nothing when there is no client or its
// configuration is incomplete.
namespace logging {
void Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
}  // namespace logging

// One statement per level the process uses: 2 "[C] ", 3 "[E] ", 4 "[W] ", 6 "[I] ".
#define UPD_LOG_AT(level, prefix, fmt, ...)                  \
  do {                                                       \
    syslog((level), prefix fmt __VA_OPT__(, ) __VA_ARGS__);  \
    ::logging::Log((level), fmt __VA_OPT__(, ) __VA_ARGS__); \
  } while (0)

#define LOG_C(fmt, ...) UPD_LOG_AT(LOG_CRIT, "[C] ", fmt __VA_OPT__(, ) __VA_ARGS__)
#define LOG_E(fmt, ...) UPD_LOG_AT(LOG_ERR, "[E] ", fmt __VA_OPT__(, ) __VA_ARGS__)
#define LOG_W(fmt, ...) UPD_LOG_AT(LOG_WARNING, "[W] ", fmt __VA_OPT__(, ) __VA_ARGS__)
#define LOG_I(fmt, ...) UPD_LOG_AT(LOG_INFO, "[I] ", fmt __VA_OPT__(, ) __VA_ARGS__)
// Local only: the remote client's own failure must never feed the queue it cannot drain.
#define LOG_W_LOCAL(fmt, ...) syslog(LOG_WARNING, "[W] " fmt __VA_OPT__(, ) __VA_ARGS__)
