#pragma once
// The kernel command line words that name the firmware partitions: "header=" (the partition of the running
// firmware) and "fallback=" (the partition an update is written into). Reentrant.

#include <cstddef>

namespace image {

inline constexpr const char kCmdlinePath[] = "/proc/cmdline";
inline constexpr const char kHeaderWord[] = "header=";
inline constexpr const char kFallbackWord[] = "fallback=";

// Reads the command line at `cmdlinePath` (the process: kCmdlinePath). Copies into `out` the value of the
// word starting with `key` (which includes its "="), NUL-terminated, and returns true. The value runs from
// right after the first occurrence of `key` anywhere in the first line of the command line (a plain substring
// search: "xheader=" also matches "header=") up to the next blank. False, with `out` unchanged and nothing
// logged, when the command line cannot be read, `key` does not occur, no blank follows the value (so the last
// word of the line is never found), or the value has more than capacity
// - 1 characters. Only the first 2047 characters of the line are read.
[[nodiscard]] bool ReadBootParameter(const char* cmdlinePath, const char* key, char* out, size_t capacity);

}  // namespace image
