#pragma once
// The monotonic millisecond clock of the timers. Reentrant.
//
// Milliseconds are kept in 32 bits and wrap after about 49.7 days; elapsed times are differences in unsigned
// 32-bit arithmetic, so a wrap between the two readings does no harm.

#include <cstdint>

namespace timer {

// CLOCK_MONOTONIC as seconds * 1000 + nanoseconds / 1000000, truncated to 32 bits; 0 when the clock fails.
uint32_t NowMs();

// NowMs() - start in unsigned 32-bit arithmetic (0 - start when the clock fails).
uint32_t ElapsedMs(uint32_t start);

// The pure parts, for callers that already hold a reading.
constexpr uint32_t MsFromTimespec(int64_t seconds, int64_t nanoseconds) {
  return static_cast<uint32_t>(static_cast<uint64_t>(seconds) * 1000u +
                               static_cast<uint64_t>(nanoseconds) / 1000000u);
}
constexpr uint32_t ElapsedBetween(uint32_t start, uint32_t now) {
  return now - start;
}

}  // namespace timer
