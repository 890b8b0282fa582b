#pragma once
// A stand-in for the MQTT client library, linked into handler tests and benchmarks in place of the real
// binding: every publish is recorded, and the test delivers incoming messages itself, on its own thread,
// through the message callback the bus client registered. No broker, no network thread.
//
// Thread-safe: publishes may come from any thread (the flash worker publishes its status).

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace fakemqtt {

struct Published {
  std::string topic;
  std::vector<uint8_t> payload;  // a text's bytes without its NUL
  bool raw;
  std::string Text() const { return std::string(payload.begin(), payload.end()); }
};

// Everything published since the last call, in order; the record is emptied.
std::vector<Published> Take();
// Waits until a message on `topic` has been published (or `timeout` passes), then returns and empties the
// whole record.
std::vector<Published> TakeAfter(const char* topic,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(120));
// Delivers a message as the library's thread would, through the message callback of the connected client.
// `retained`: as a message the broker kept and replays at a subscription. False when no client exists.
bool Deliver(const char* topic, const void* payload, int32_t length, bool retained = false);
// Whether publishes are recorded (benchmarks and fuzzers turn it off).
enum class Recording { kOff, kOn };
void SetRecording(Recording recording);

}  // namespace fakemqtt
