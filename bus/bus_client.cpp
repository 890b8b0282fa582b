#include "bus/bus_client.h"

#include <cassert>
#include <cstddef>
#include <cstring>
#include <vector>

#include "bus/local_accounts.h"
#include "bus/topic_handler.h"
#include "log/log.h"
#include "platform/mqtt_credentials.h"

namespace bus {

namespace {

constexpr uint32_t kReconnectMs = 500;     // after a failure, until the next round
constexpr uint32_t kStaleClientMs = 4000;  // after closing a client the library still held
constexpr int kSubscribeQos = 0;           // at most once: the broker is local and the sessions are clean
constexpr int kTextQos = 1;                // status texts at least once
constexpr int kRawQos = 0;                 // acknowledgements at most once, never retained

}  // namespace

BusClient::BusClient(const timer::OneShotFactory& makeTimer) {
  descriptor_.owner = this;
  // The descriptor is the first thing in the object, where the library's callbacks expect it.
  assert(static_cast<void*>(&descriptor_) == static_cast<void*>(this));
  reconnectTimer_ = makeTimer(kStaleClientMs, &BusClient::Reconnect, this);
}

BusClient::~BusClient() {
  {
    // Under the connection lock: a reconnection that is running finishes its attempt first (and the close
    // below then ends it); one that starts later sees `closing_` and makes none.
    util::MutexLock lock(connectionLock_);
    closing_.store(true);
  }
  platform::CloseMqttClient(&descriptor_);
  reconnectTimer_.reset();
  util::MutexLock lock(handlersLock_);
  handlers_.clear();
}

void BusClient::AddHandler(TopicHandler* handler) {
  if (handler == nullptr)
    return;
  util::MutexLock lock(handlersLock_);
  handlers_.insert(handler);
}

void BusClient::RemoveHandler(TopicHandler* handler) {
  util::MutexLock lock(handlersLock_);
  handlers_.erase(handler);
}

void BusClient::Connect(const char* accountName, const char* credentialDir) {
  util::MutexLock lock(connectionLock_);
  credentialDir_ = credentialDir != nullptr ? credentialDir : platform::BusCredentialDir();
  std::memset(accountName_, 0, sizeof accountName_);
  if (accountName != nullptr)
    std::strncpy(accountName_, accountName, sizeof accountName_ - 1);
  if (!closing_.load() && accountName_[0] != '\0')
    StartConnection();
}

void BusClient::StartConnection() {
  char userName[platform::kMqttCredentialSize] = {};
  char password[platform::kMqttCredentialSize] = {};
  bool started = false;
  if (platform::BuildMqttCredentialsFromDir(credentialDir_.c_str(), accountName_, account::kSuffix, userName,
                                            password) == 0) {
    if (!loginProblemLogged_) {
      LOG_E("BusClient::StartConnection. %s",
            platform::DescribeBusCredentialProblem(credentialDir_.c_str(), accountName_).c_str());
      loginProblemLogged_ = true;
    }
  } else {
    loginProblemLogged_ = false;
    // The outcome of an attempt arrives through the callbacks. Only a client that could not be made at all
    // (no memory, no thread) reports none, so that case is retried like a missing login.
    started = platform::InitMqttClient(&descriptor_, kBusHost, kBusPort, accountName_, userName, password,
                                       &BusClient::Ignore, &BusClient::NotifyDisconnected,
                                       &BusClient::OnConnect, &BusClient::ScheduleReconnect,
                                       &BusClient::Ignore, &BusClient::Ignore, &BusClient::Dispatch) != 0;
  }
  if (!started && !closing_.load()) {
    reconnectTimer_->SetInterval(kReconnectMs);
    reconnectTimer_->Start();
  }
  // The login lives no longer than the call.
  volatile char* wipe = password;
  for (size_t i = 0; i < sizeof password; ++i)
    wipe[i] = 0;
}

void BusClient::Reconnect(void* self) {
  auto* client = static_cast<BusClient*>(self);
  {
    util::MutexLock lock(client->connectionLock_);
    if (platform::MqttClientExists(&client->descriptor_) != 0) {
      client->LogFailureOnce();
      platform::CloseMqttClient(&client->descriptor_);
      // Not once the destructor has begun: it may be releasing the timer right after its own close.
      if (!client->closing_.load()) {
        client->reconnectTimer_->SetInterval(kStaleClientMs);
        client->reconnectTimer_->Start();
      }
    } else if (!client->closing_.load() && client->accountName_[0] != '\0') {
      client->StartConnection();
    }
  }
  LOG_I("Reconnect to mqtt");
}

void BusClient::LogFailureOnce() {
  // A connection made since the last line starts afresh: its loss is a failure of its own.
  if (connectedSinceFailure_.exchange(false))
    lastFailure_[0] = '\0';
  char reason[sizeof lastFailure_];
  if (platform::MqttFailureReason(&descriptor_, reason, sizeof reason) == 0 ||
      std::strcmp(reason, lastFailure_) == 0)
    return;
  LOG_E("BusClient::Reconnect. broker connection failed: %s", reason);
  std::memcpy(lastFailure_, reason, sizeof lastFailure_);
}

BusClient* BusClient::FromDescriptor(platform::MqttClientDescriptor* descriptor) {
  return static_cast<BusClient*>(descriptor->owner);
}

void BusClient::Ignore(platform::MqttClientDescriptor* /*descriptor*/, int /*code*/) {}

void BusClient::NotifyDisconnected(platform::MqttClientDescriptor* descriptor, int /*code*/) {
  BusClient* client = FromDescriptor(descriptor);
  util::MutexLock lock(client->handlersLock_);
  for (TopicHandler* handler : client->handlers_)
    handler->OnDisconnected();
}

void BusClient::OnConnect(platform::MqttClientDescriptor* descriptor, int /*code*/) {
  LOG_I("OnConnect");
  BusClient* client = FromDescriptor(descriptor);
  client->connectedSinceFailure_.store(true);
  util::MutexLock lock(client->handlersLock_);
  std::vector<const char*> topics;
  for (TopicHandler* handler : client->handlers_) {
    for (const char* topic : handler->GetTopics()) {
      if (topic == nullptr)
        continue;
      bool listed = false;
      for (const char* present : topics)
        listed = listed || present == topic;
      if (!listed)
        topics.push_back(topic);
    }
  }
  platform::MqttSubscribe(descriptor, kSubscribeQos, static_cast<int>(topics.size()),
                          topics.empty() ? nullptr : topics.data());
  for (TopicHandler* handler : client->handlers_)
    handler->OnConnected();
}

void BusClient::ScheduleReconnect(platform::MqttClientDescriptor* descriptor, int /*code*/) {
  BusClient* client = FromDescriptor(descriptor);
  if (client->closing_.load())
    return;
  client->reconnectTimer_->SetInterval(kReconnectMs);
  client->reconnectTimer_->Start();
}

void BusClient::Dispatch(platform::MqttClientDescriptor* descriptor, const platform::MqttMessage* message) {
  BusClient* client = FromDescriptor(descriptor);
  const auto* payload = static_cast<const uint8_t*>(message->payload);
  util::MutexLock lock(client->handlersLock_);
  for (TopicHandler* handler : client->handlers_) {
    if (!handler->HandlesTopic(message->topic))
      continue;
    if (message->retained)
      handler->OnRetainedMessage(message->topic, payload, message->payloadLength);
    else
      handler->OnMessage(message->topic, payload, message->payloadLength);
  }
}

void BusClient::Publish(const char* topic, const char* text) {
  platform::MqttPublish(&descriptor_, kTextQos, nullptr, topic, text);
}

void BusClient::PublishRaw(const char* topic, const uint8_t* bytes, int32_t length) {
  platform::MqttPublishRaw(&descriptor_, kRawQos, 0, topic, bytes, length);
}

}  // namespace bus
