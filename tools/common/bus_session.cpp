#include "tools/common/bus_session.h"

#include <cstring>
#include <vector>

#include "bus/bus_client.h"
#include "bus/local_accounts.h"

namespace tools {

namespace {

BusSession* Of(platform::MqttClientDescriptor* descriptor) {
  return static_cast<BusSession*>(descriptor->owner);
}

}  // namespace

BusSession::OpenResult BusSession::Open(const std::string& account, Clock::duration timeout) {
  if (bus::account::Find(account.c_str()) == nullptr)
    return OpenResult::kNoAccount;
  char userName[platform::kMqttCredentialSize] = {};
  char password[platform::kMqttCredentialSize] = {};
  if (platform::BuildMqttLocalAccountCredentials(account.c_str(), bus::account::kSuffix, userName,
                                                 password) == 0)
    return OpenResult::kNoLogin;
  descriptor_.owner = this;
  const int made = platform::InitMqttClient(&descriptor_, bus::kBusHost, bus::kBusPort, account.c_str(),
                                            userName, password, nullptr, nullptr, OnConnected, OnFailed,
                                            OnSubscribed, OnPublished, OnMessage);
  std::memset(password, 0, sizeof password);
  if (made == 0)
    return OpenResult::kNoClient;
  std::unique_lock<std::mutex> lock(mutex_);
  if (!changed_.wait_for(lock, timeout, [this] { return connected_ || failure_.has_value(); }))
    return OpenResult::kNoAnswer;
  return connected_ ? OpenResult::kConnected : OpenResult::kFailed;
}

bool BusSession::RequestSubscription(const char* const* topics, int count) {
  return platform::MqttSubscribe(&descriptor_, 0, count, topics) != 0;
}

bool BusSession::RequestSubscription(std::initializer_list<const char*> topics) {
  const std::vector<const char*> list(topics);
  return RequestSubscription(list.data(), static_cast<int>(list.size()));
}

BusSession::SubscribeResult BusSession::Subscribe(std::initializer_list<const char*> topics,
                                                  Clock::duration timeout) {
  if (!RequestSubscription(topics))
    return SubscribeResult::kNotSent;
  std::unique_lock<std::mutex> lock(mutex_);
  if (!changed_.wait_for(lock, timeout, [this] { return subscriptions_ > 0 || failure_.has_value(); }) ||
      failure_) {
    return SubscribeResult::kNotConfirmed;
  }
  return SubscribeResult::kConfirmed;
}

void BusSession::Close() {
  platform::CloseMqttClient(&descriptor_);
  std::lock_guard<std::mutex> lock(mutex_);
  connected_ = false;
  failure_.reset();
  subscriptions_ = 0;
  published_ = 0;
}

void BusSession::OnConnected(platform::MqttClientDescriptor* descriptor, int) {
  BusSession* s = Of(descriptor);
  std::lock_guard<std::mutex> lock(s->mutex_);
  s->connected_ = true;
  s->changed_.notify_all();
}

void BusSession::OnFailed(platform::MqttClientDescriptor* descriptor, int code) {
  BusSession* s = Of(descriptor);
  std::lock_guard<std::mutex> lock(s->mutex_);
  s->connected_ = false;
  s->failure_ = code;
  s->changed_.notify_all();
}

void BusSession::OnSubscribed(platform::MqttClientDescriptor* descriptor, int) {
  BusSession* s = Of(descriptor);
  std::lock_guard<std::mutex> lock(s->mutex_);
  ++s->subscriptions_;
  s->changed_.notify_all();
}

void BusSession::OnPublished(platform::MqttClientDescriptor* descriptor, int) {
  BusSession* s = Of(descriptor);
  std::lock_guard<std::mutex> lock(s->mutex_);
  ++s->published_;
  s->changed_.notify_all();
}

void BusSession::OnMessage(platform::MqttClientDescriptor* descriptor, const platform::MqttMessage* message) {
  BusSession* s = Of(descriptor);
  std::lock_guard<std::mutex> lock(s->mutex_);
  if (s->onMessage_)
    s->onMessage_(*message);
  s->changed_.notify_all();
}

}  // namespace tools
