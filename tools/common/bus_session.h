#pragma once
// A host tool's connection to the local broker (kBusHost:kBusPort, localhost:1883) under a local account: the
// account's login derived from the bus secret (so it works on the device or inside a devbox), the connect and
// subscribe hand-shakes waited for, and what the client library's network thread reports about the
// connection.
//
// Mutex() guards the connection state read below and whatever the tool's message handler keeps: the handler
// runs on the network thread with Mutex() held, and every callback wakes the waiters on Changed(). Open,
// RequestSubscription, Subscribe and Close take Mutex() themselves: call them without it (Close waits for
// a callback that is running, and that callback for the mutex).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>

#include "platform/mqtt_client.h"

namespace tools {

class BusSession {
 public:
  using Clock = std::chrono::steady_clock;
  // Runs on the library's network thread for every message, with Mutex() held.
  using MessageHandler = std::function<void(const platform::MqttMessage& message)>;

  enum class OpenResult {
    kConnected,
    kNoAccount,  // no local account of that name
    kNoLogin,    // the account's login cannot be derived: the bus secret is not readable here
    kNoClient,   // the client library could not create the client
    kNoAnswer,   // neither a connection nor a failure within the time-out
    kFailed,     // the broker refused the login or no connection could be made: Failure() says which
  };
  enum class SubscribeResult {
    kConfirmed,
    kNotSent,       // the client is not connected
    kNotConfirmed,  // no acknowledgement within the time-out, or the connection ended first
  };

  BusSession() = default;
  explicit BusSession(MessageHandler onMessage) : onMessage_(std::move(onMessage)) {}
  ~BusSession() { Close(); }
  BusSession(const BusSession&) = delete;
  BusSession& operator=(const BusSession&) = delete;

  // Creates the client for `account` and waits up to `timeout` for the connection or its failure.
  OpenResult Open(const std::string& account, Clock::duration timeout);
  // Asks for `topics` without waiting for the acknowledgement; false when the request was not queued.
  bool RequestSubscription(std::initializer_list<const char*> topics);
  bool RequestSubscription(const char* const* topics, int count);
  // Asks for `topics` and waits up to `timeout` for the first acknowledgement.
  SubscribeResult Subscribe(std::initializer_list<const char*> topics, Clock::duration timeout);
  // Ends the client (no callback runs after it) and forgets the connection state, so that Open may follow.
  // Whatever the message handler kept stays.
  void Close();

  platform::MqttClientDescriptor* Descriptor() { return &descriptor_; }
  std::mutex& Mutex() { return mutex_; }
  std::condition_variable& Changed() { return changed_; }

  // The connection state, read with Mutex() held.
  bool Connected() const { return connected_; }                   // connected and not lost since
  const std::optional<int>& Failure() const { return failure_; }  // the code of a failure or a loss
  int Subscriptions() const { return subscriptions_; }            // acknowledged subscriptions
  int Published() const { return published_; }                    // publishes the library has completed

 private:
  static void OnConnected(platform::MqttClientDescriptor* descriptor, int code);
  static void OnFailed(platform::MqttClientDescriptor* descriptor, int code);
  static void OnSubscribed(platform::MqttClientDescriptor* descriptor, int code);
  static void OnPublished(platform::MqttClientDescriptor* descriptor, int code);
  static void OnMessage(platform::MqttClientDescriptor* descriptor, const platform::MqttMessage* message);

  platform::MqttClientDescriptor descriptor_;
  MessageHandler onMessage_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool connected_ = false;
  std::optional<int> failure_;
  int subscriptions_ = 0;
  int published_ = 0;
};

}  // namespace tools
