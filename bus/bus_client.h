#pragma once
// The one connection of the process to the local broker.
//
// `BusClient` connects under a local account, reconnects on its own after a failed attempt or a lost
// connection, subscribes the topics of every registered `TopicHandler` after each successful connection and
// hands each incoming message to the handlers that list its topic, in registry order (a message the broker
// kept with the retain flag and replays at a new subscription to their OnRetainedMessage).
//
// Threads: `Connect`, `AddHandler`, `RemoveHandler` and the destructor run on the main thread; the handlers'
// callbacks arrive on the MQTT library's thread; reconnection runs on the reconnect timer's thread. `Publish`
// and `PublishRaw` may be called from any thread. The registry is guarded by a lock that every walk holds, so
// after `RemoveHandler` returns the removed handler is never called again; handlers must therefore not add or
// remove handlers from inside their own callbacks.
//
// Reconnection: after a failure the next attempt is made 500 ms later; if the library still holds the failed
// client it is closed first and the attempt follows 4000 ms after that. While no login can be built (the
// account's credential file is missing or unreadable) an attempt is made every 500 ms; the first such round
// logs one error line naming the file ("[E] BusClient::StartConnection. cannot read the bus credential
// '...': ..."), the next ones do not, until a login has been built again. Each round logs "[I] Reconnect to
// mqtt". The reason of a failed attempt or a lost connection (what the MQTT binding says of it) is logged
// once when the connection first fails and again when the reason changes ("[E] BusClient::Reconnect. broker
// connection failed: cannot resolve localhost: Name or service not known"); a successful connection starts
// afresh.
//
// Locks: `connectionLock_` is taken before `handlersLock_` where one waits on the other (a reconnection
// closes the failed client under `connectionLock_`, which waits for a callback that holds `handlersLock_`);
// neither is ever taken while the other is held on the same thread. The MQTT binding's registry lock comes
// last: it is taken under either one, and its holder takes no other lock. The library's own callback lock
// comes before `handlersLock_` (the callbacks run under it).

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "platform/mqtt_client.h"
#include "updater/timer/one_shot.h"
#include "util/mutex.h"
#include "util/thread_annotations.h"

namespace bus {

class TopicHandler;

// The host and port of the local broker.
inline constexpr const char* kBusHost = "localhost";
inline constexpr int kBusPort = 1883;

class BusClient {
 public:
  // Idle, no handlers, no account; the reconnect timer (4000 ms) is made stopped by `makeTimer` (tests pass
  // timers they fire by hand).
  explicit BusClient(const timer::OneShotFactory& makeTimer = timer::MakeOneShotTimer);
  // Stops every reconnection path, closes the connection (waiting for a callback that runs), ends the
  // reconnect timer (waiting for a reconnection that runs) and empties the registry.
  ~BusClient();
  BusClient(const BusClient&) = delete;
  BusClient& operator=(const BusClient&) = delete;

  // Registers or unregisters a handler; a handler that is present (absent) is not added (removed) again.
  void AddHandler(TopicHandler* handler) EXCLUDES(handlersLock_);
  void RemoveHandler(TopicHandler* handler) EXCLUDES(handlersLock_);

  // Takes at most 255 characters of `accountName`; with a non-empty name, makes the first connection attempt.
  // The account's credential is read from `credentialDir` (null: the build setting
  // UPDATER_BUS_CREDENTIAL_DIR, platform::BusCredentialDir).
  void Connect(const char* accountName, const char* credentialDir = nullptr) EXCLUDES(connectionLock_);

  // Publishes a NUL-terminated text (at least once) or `length` raw bytes (at most once) on `topic`. Nothing
  // is queued by the bus client: while not connected the message is dropped.
  void Publish(const char* topic, const char* text);
  void PublishRaw(const char* topic, const uint8_t* bytes, int32_t length);

 private:
  void StartConnection() REQUIRES(connectionLock_);
  // The reconnect timer's callback, on the timer's thread (a test's own thread when it fires the timer by
  // hand). Takes connectionLock_ and may wait there for the network thread to end (closing a stale client),
  // so it must never run under a lock that a bus callback takes.
  static void Reconnect(void* self);
  // Logs the reason of the failed client's last failure unless it is the one logged last.
  void LogFailureOnce() REQUIRES(connectionLock_);

  // Library callbacks (positions 1 to 7).
  static void Ignore(platform::MqttClientDescriptor* descriptor, int code);
  static void NotifyDisconnected(platform::MqttClientDescriptor* descriptor, int code);
  static void OnConnect(platform::MqttClientDescriptor* descriptor, int code);
  static void ScheduleReconnect(platform::MqttClientDescriptor* descriptor, int code);
  static void Dispatch(platform::MqttClientDescriptor* descriptor, const platform::MqttMessage* message);
  static BusClient* FromDescriptor(platform::MqttClientDescriptor* descriptor);

  platform::MqttClientDescriptor descriptor_;  // first in the object
  // Orders connection attempts against the destructor's closing_.
  util::Mutex connectionLock_;
  // Held by every walk and every change of handlers_.
  util::Mutex handlersLock_ ACQUIRED_AFTER(connectionLock_);
  std::set<TopicHandler*> handlers_ GUARDED_BY(handlersLock_);
  char accountName_[256] GUARDED_BY(connectionLock_) = {};
  std::string credentialDir_ GUARDED_BY(connectionLock_);
  // Set once the missing login has been logged; cleared when a login is built again.
  bool loginProblemLogged_ GUARDED_BY(connectionLock_) = false;
  // The failure reason logged last ("" for none), and whether a connection was made since.
  char lastFailure_[160] GUARDED_BY(connectionLock_) = {};
  std::atomic<bool> connectedSinceFailure_{false};
  std::atomic<bool> closing_{false};
  std::unique_ptr<timer::OneShot> reconnectTimer_;  // made in the constructor, ended in the destructor
};

}  // namespace bus
