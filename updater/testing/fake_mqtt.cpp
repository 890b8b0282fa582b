#include "updater/testing/fake_mqtt.h"

#include <cstring>

#include "platform/mqtt_client.h"
#include "util/mutex.h"

namespace {

util::Mutex lock;
util::ConditionVariable published;
std::vector<fakemqtt::Published> record GUARDED_BY(lock);
bool recording GUARDED_BY(lock) = true;
platform::MqttClientDescriptor* client GUARDED_BY(lock) = nullptr;
platform::MqttMessageCallback onMessage GUARDED_BY(lock) = nullptr;

void Record(const char* topic, const void* bytes, size_t length, bool raw) {
  util::MutexLock guard(lock);
  if (!recording)
    return;
  const auto* b = static_cast<const uint8_t*>(bytes);
  record.push_back({topic, std::vector<uint8_t>(b, b + length), raw});
  published.NotifyAll();
}

}  // namespace

namespace fakemqtt {

std::vector<Published> Take() {
  util::MutexLock guard(lock);
  std::vector<Published> out;
  out.swap(record);
  return out;
}

std::vector<Published> TakeAfter(const char* topic, std::chrono::milliseconds timeout) {
  util::MutexLock guard(lock);
  published.WaitFor(guard, timeout, [&]() REQUIRES(lock) {
    for (const auto& p : record) {
      if (p.topic == topic)
        return true;
    }
    return false;
  });
  std::vector<Published> out;
  out.swap(record);
  return out;
}

bool Deliver(const char* topic, const void* payload, int32_t length, bool retained) {
  platform::MqttClientDescriptor* d;
  platform::MqttMessageCallback cb;
  {
    util::MutexLock guard(lock);
    d = client;
    cb = onMessage;
  }
  if (d == nullptr || cb == nullptr)
    return false;
  const platform::MqttMessage m{topic, payload, length, retained};
  cb(d, &m);
  return true;
}

void SetRecording(Recording on) {
  util::MutexLock guard(lock);
  recording = on == Recording::kOn;
}

}  // namespace fakemqtt

const char* platform::MqttFailureText(int) {
  return "fake";
}

int platform::BuildMqttLocalAccountCredentials(const char* accountName, const char*, char* userName,
                                               char* password) {
  if (strlen(accountName) >= platform::kMqttCredentialSize)
    return 0;
  strcpy(userName, accountName);
  strcpy(password, "fake");
  return 1;
}

int platform::InitMqttClient(platform::MqttClientDescriptor* descriptor, const char*, int, const char*,
                             const char*, const char*, platform::MqttEventCallback,
                             platform::MqttEventCallback, platform::MqttEventCallback,
                             platform::MqttEventCallback, platform::MqttEventCallback,
                             platform::MqttEventCallback, platform::MqttMessageCallback cb7) {
  util::MutexLock guard(lock);
  if (client != nullptr)
    return 0;
  client = descriptor;
  onMessage = cb7;
  return 1;
}

int platform::MqttClientExists(const platform::MqttClientDescriptor* descriptor) {
  util::MutexLock guard(lock);
  return client == descriptor ? 1 : 0;
}

// The fake's connection never fails.
int platform::MqttFailureReason(const platform::MqttClientDescriptor*, char* text, int size) {
  if (text != nullptr && size > 0)
    text[0] = '\0';
  return 0;
}

int platform::CloseMqttClient(platform::MqttClientDescriptor* descriptor) {
  util::MutexLock guard(lock);
  if (client != descriptor)
    return 0;
  client = nullptr;
  onMessage = nullptr;
  return 1;
}

int platform::MqttSubscribe(platform::MqttClientDescriptor*, int, int, const char* const*) {
  return 1;
}

int platform::MqttPublish(platform::MqttClientDescriptor*, int, int*, const char* topic, const char* text) {
  Record(topic, text, strlen(text), false);
  return 1;
}

int platform::MqttPublishRaw(platform::MqttClientDescriptor*, int, int, const char* topic, const void* bytes,
                             int32_t length) {
  Record(topic, bytes, static_cast<size_t>(length), true);
  return 1;
}
