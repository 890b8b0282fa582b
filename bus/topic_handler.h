#pragma once
// A subscriber of the bus: the topics it wants and what it does with their messages.
//
// A derived handler fills `topics_` in its constructor with constants of the topic catalogue
// (bus/topic_catalogue.h) and registers itself with `BusClient::AddHandler`; it unregisters with
// `BusClient::RemoveHandler` in its destructor. Topics are kept by the address of their text, so two handlers
// that list the same constant share one subscription. The callbacks arrive on the MQTT library's thread, one
// at a time, never while the registry changes.

#include <cstdint>
#include <set>

namespace bus {

class TopicHandler {
 public:
  using TopicSet = std::set<const char*>;  // ordered by pointer value

  TopicHandler() = default;
  virtual ~TopicHandler() = default;
  TopicHandler(const TopicHandler&) = delete;
  TopicHandler& operator=(const TopicHandler&) = delete;

  // A message on one of the handler's topics. `payload` holds `length` bytes (not NUL-terminated) and is
  // valid only during the call. The result is the handler's own; the bus client does not use it. May block:
  // while it does, no other message of the process is dispatched.
  virtual bool OnMessage(const char* topic, const uint8_t* payload, int32_t length) = 0;

  // A message that the broker kept (published with the retain flag) and delivers again at each new
  // subscription of the topic, after every connection: a replay, not something sent now. The same
  // arguments and thread as OnMessage, which it calls by default.
  virtual bool OnRetainedMessage(const char* topic, const uint8_t* payload, int32_t length) {
    return OnMessage(topic, payload, length);
  }

  // The connection to the broker was lost or closed. Does nothing by default.
  virtual void OnDisconnected() {}

  // The connection is up and the topics of every handler have been subscribed. Does nothing by default.
  virtual void OnConnected() {}

  // True when `topic` has the same text (strcmp) as one of the non-null entries of the topic set.
  virtual bool HandlesTopic(const char* topic) const;

  // The topic set.
  virtual const TopicSet& GetTopics() const { return topics_; }

 protected:
  TopicSet topics_;
};

}  // namespace bus
