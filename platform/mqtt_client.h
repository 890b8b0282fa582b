#pragma once
// The MQTT client library of the device: one connection to the local broker per descriptor, with a network
// thread of its own on which every callback arrives.
//
// Thread-safe: every call may come from any thread, concurrently, except that `CloseMqttClient` must not be
// called from one of the descriptor's own callbacks (it waits for the network thread; it refuses and returns
// 0 there). After `CloseMqttClient` returns, no callback for that descriptor runs any more. Publishing from
// another thread while the client is being closed is harmless: the publish is dropped.
//
// Connection life: `InitMqttClient` creates the client and starts its network thread, which connects and then
// serves the connection. There is no automatic reconnection: when an attempt fails or an established
// connection is lost the thread reports it (callback 4) and ends, and the client stays in existence
// (`MqttClientExists`) until the owner closes it. Keep-alive is 120 s, long enough for a callback that blocks
// while a flash block is written and synced. Nagle's algorithm is off on the socket (request-reply traffic).
// Payloads of any size up to the broker's limit pass in both directions byte-exact; 65544-byte chunks are the
// largest the system sends.
//
// The fixed numbers of the calls:
//   MqttSubscribe(d, qos, ...)           qos: the highest quality of service asked for (0: at most once).
//   MqttPublish(d, qos, messageId, ...)  qos: 0, 1 (at least once) or 2; messageId: where to store the id
//                                        of the message, or null. Texts are never retained.
//   MqttPublishRaw(d, qos, retain, ...)  qos as above; retain: nonzero asks the broker to keep the message.

#include <cstdint>

namespace platform {

// The client descriptor: owned by the caller, zero-filled apart from `owner`, and passed to every call and
// every callback. Three 32-bit words on the 32-bit panel; on a 64-bit host the middle word widens to a whole
// pointer.
struct MqttClientDescriptor {
  uint32_t word0 = 0;
  void* owner = nullptr;  // word 1: whatever the caller wants its callbacks to find
  uint32_t word2 = 0;
};
static_assert(sizeof(void*) != 4 || sizeof(MqttClientDescriptor) == 12, "three 32-bit words on the panel");

// The record handed to the message callback; valid only during the call.
struct MqttMessage {
  const char* topic;
  const void* payload;
  int32_t payloadLength;
  // The broker kept the message (it was published with the retain flag) and delivers it because a
  // subscription was just made: at every connection's subscriptions again, not only once. A retained
  // message that reaches a subscription made before it was published arrives with this false.
  bool retained = false;
};

// Callbacks 1 to 6 receive a code; callback 7 receives the message. Any callback may be null.
//   1 attempt started   code 0, before the network connection is made
//   2 disconnected      code: failure code (see below) of a connection that had been established
//   3 connected         code 0, after every successful connection (the broker accepted the login)
//   4 failed or lost    code: failure code, after a failed attempt or the loss of an established connection;
//                       always the last callback of a connection; after a loss it follows callback 2
//   5 subscribed        code: message id of the acknowledged subscription
//   6 published         code: message id of a publish the library has completed
//   7 message           a message arrived on a subscribed topic
// A deliberate `CloseMqttClient` calls none of them.
using MqttEventCallback = void (*)(MqttClientDescriptor* descriptor, int code);
using MqttMessageCallback = void (*)(MqttClientDescriptor* descriptor, const MqttMessage* message);

// Failure codes of callbacks 2 and 4: a positive code is the broker's refusal of the login (4: bad user name
// or password, 5: not authorised, 1 to 3: protocol, identifier, unavailable); a negative code is a local or
// network failure (-1: no connection could be made, -2: the connection was lost, -3: out of resources).
inline constexpr int kMqttFailureBadLogin = 4;
inline constexpr int kMqttFailureNotAuthorised = 5;
inline constexpr int kMqttFailureNoConnection = -1;
inline constexpr int kMqttFailureLost = -2;
inline constexpr int kMqttFailureResources = -3;
// A short English text for a failure code, for diagnostics.
const char* MqttFailureText(int code);

// Why the descriptor's client failed to connect or lost its connection, as one line of text for the log:
// "cannot resolve localhost: Name or service not known", "cannot connect to localhost:1883: Connection
// refused", "refused: bad user name or password", "connection lost", ... Copied into `text` (`size` bytes,
// always terminated). Nonzero when there is one: from callback 4 on, until the client is closed.
int MqttFailureReason(const MqttClientDescriptor* descriptor, char* text, int size);

// Size of each credential buffer, including the terminator.
inline constexpr int kMqttCredentialSize = 64;

// Fills `userName` and `password` (each kMqttCredentialSize bytes, zero-filled by the caller) with the login
// of the named local account: the account name and the account's own credential, read from its file in the
// device's credential folder (platform/mqtt_credentials.h). `accountSuffix` names the login scheme and must
// not be empty. Nonzero on success; 0 when the name does not fit, the suffix is empty or the credential
// cannot be read. Never logs or prints the password.
int BuildMqttLocalAccountCredentials(const char* accountName, const char* accountSuffix, char* userName,
                                     char* password);

// Creates the client for `descriptor` and starts connecting to host:port in the background. Nonzero when the
// client was created; 0 when one exists already for the descriptor or it could not be created (no callback
// then). The client identifier is chosen anew for every client: the account name, '-' and 32 random hex
// digits, so that no other login can end this session by guessing it.
int InitMqttClient(MqttClientDescriptor* descriptor, const char* host, int port, const char* accountName,
                   const char* userName, const char* password, MqttEventCallback cb1, MqttEventCallback cb2,
                   MqttEventCallback cb3, MqttEventCallback cb4, MqttEventCallback cb5, MqttEventCallback cb6,
                   MqttMessageCallback cb7);

// Nonzero while a client made by InitMqttClient exists for the descriptor (connected or not).
int MqttClientExists(const MqttClientDescriptor* descriptor);

// Closes the connection, stops the network thread (waiting for a callback that is running) and destroys the
// client. Nonzero when a client was closed; 0 when none existed or when called from the descriptor's
// callback.
int CloseMqttClient(MqttClientDescriptor* descriptor);

// Subscribes, publishes: nonzero when the request was queued for sending; 0 (and nothing is sent) while the
// client is not connected, between InitMqttClient and callback 3 and after the connection has ended.

// Subscribes each of `count` NUL-terminated topics (filters allowed). A count of 0 does nothing and succeeds.
int MqttSubscribe(MqttClientDescriptor* descriptor, int qos, int count, const char* const* topics);

// Publishes the NUL-terminated `text` on `topic`.
int MqttPublish(MqttClientDescriptor* descriptor, int qos, int* messageId, const char* topic,
                const char* text);

// Publishes exactly `length` bytes on `topic`.
int MqttPublishRaw(MqttClientDescriptor* descriptor, int qos, int retain, const char* topic,
                   const void* bytes, int32_t length);

}  // namespace platform
