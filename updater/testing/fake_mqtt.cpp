#include "updater/testing/fake_mqtt.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/mqtt_client.h"

namespace {

std::mutex lock;
std::condition_variable published;
std::vector<fakemqtt::Published> record;
bool recording = true;
MqttClientDescriptor* client = nullptr;
MqttMessageCallback onMessage = nullptr;

void Record(const char* topic, const void* bytes, size_t length, bool raw) {
  std::lock_guard<std::mutex> guard(lock);
  if (!recording)
    return;
  const auto* b = static_cast<const uint8_t*>(bytes);
  record.push_back({topic, std::vector<uint8_t>(b, b + length), raw});
  published.notify_all();
}

}  // namespace

namespace fakemqtt {

std::vector<Published> Take() {
  std::lock_guard<std::mutex> guard(lock);
  std::vector<Published> out;
  out.swap(record);
  return out;
}

std::vector<Published> TakeAfter(const char* topic, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> guard(lock);
  published.wait_for(guard, timeout, [&] {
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

bool Deliver(const char* topic, const void* payload, int32_t length) {
  MqttClientDescriptor* d;
  MqttMessageCallback cb;
  {
    std::lock_guard<std::mutex> guard(lock);
    d = client;
    cb = onMessage;
  }
  if (d == nullptr || cb == nullptr)
    return false;
  const MqttMessage m{topic, payload, length};
  cb(d, &m);
  return true;
}

void SetRecording(bool on) {
  std::lock_guard<std::mutex> guard(lock);
  recording = on;
}

}  // namespace fakemqtt

const char* MqttFailureText(int) {
  return "fake";
}

int BuildMqttLocalAccountCredentials(const char* accountName, const char*, char* userName, char* password) {
  if (strlen(accountName) >= kMqttCredentialSize)
    return 0;
  strcpy(userName, accountName);
  strcpy(password, "fake");
  return 1;
}

int InitMqttClient(MqttClientDescriptor* descriptor, const char*, int, const char*, const char*, const char*,
                   MqttEventCallback, MqttEventCallback, MqttEventCallback, MqttEventCallback,
                   MqttEventCallback, MqttEventCallback, MqttMessageCallback cb7) {
  std::lock_guard<std::mutex> guard(lock);
  if (client != nullptr)
    return 0;
  client = descriptor;
  onMessage = cb7;
  return 1;
}

int MqttClientExists(const MqttClientDescriptor* descriptor) {
  std::lock_guard<std::mutex> guard(lock);
  return client == descriptor ? 1 : 0;
}

int CloseMqttClient(MqttClientDescriptor* descriptor) {
  std::lock_guard<std::mutex> guard(lock);
  if (client != descriptor)
    return 0;
  client = nullptr;
  onMessage = nullptr;
  return 1;
}

int MqttSubscribe(MqttClientDescriptor*, int, int, const char* const*) {
  return 1;
}

int MqttPublish(MqttClientDescriptor*, int, int*, const char* topic, const char* text) {
  Record(topic, text, strlen(text), false);
  return 1;
}

int MqttPublishRaw(MqttClientDescriptor*, int, int, const char* topic, const void* bytes, int32_t length) {
  Record(topic, bytes, static_cast<size_t>(length), true);
  return 1;
}
