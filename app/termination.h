#pragma once
// The process's stop signal and its SIGINT/SIGTERM handler.
//
// `running` is 1 from process load (initialised data) and cleared only by the handler; it is never set again.
// The handler is async-signal-safe: it only stores zero into atomic byte flags (no logging, locking or
// allocation), so it may run on any thread.

#include <atomic>
#include <cstdint>

namespace app {

extern std::atomic<uint8_t> running;

// Installs the handler with `signal` for SIGINT, then SIGTERM; other signals keep their defaults.
void InstallTerminationHandler();

// The handler itself, exposed for tests.
void OnTerminationSignal(int signal_number);

}  // namespace app
