// The MQTT client binding over libmosquitto. This is the only translation unit that includes its header.
//
// Each client runs its own network thread around mosquitto_loop() rather than mosquitto_loop_start(): the
// library's own loop reconnects on its own, and reconnection belongs to the owner. The client is marked as
// externally threaded, so publishes from other threads only queue their packet and wake the network thread.
//
// Requests are taken only while the login has been accepted: a packet queued while the library is still
// connecting could go out ahead of its CONNECT, which the broker answers by dropping the connection.
//
// Lifetime: clients live in a registry keyed by descriptor address and are held by shared_ptr, so a publish
// that races with CloseMqttClient keeps the library object alive until it returns. CloseMqttClient takes the
// client out of the registry, raises `stopping_` (which silences every callback from then on), disconnects and
// joins the network thread.

#include "platform/mqtt_client.h"
#include "platform/mqtt_credentials.h"

#include <mosquitto.h>
#include <netdb.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "util/mutex.h"
#include "util/named_thread.h"
#include "util/thread_annotations.h"

namespace platform {

namespace {

constexpr int kKeepAliveSeconds = 120;
constexpr int kLoopTimeoutMs = 1000;

// Everything but the atomics and `refusal_` is set before the client enters the registry and only read
// afterwards; the network thread is started under the registry lock and joined by the one thread that took
// the client out of the registry.
struct Client {
  MqttClientDescriptor* descriptor_ = nullptr;
  mosquitto* mosq_ = nullptr;
  std::string host_;
  int port_ = 0;
  util::NamedThread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> connected_{false};
  int refusal_ = 0;  // CONNACK code of a refused login; network thread only
  // Why the connection failed or ended, set by the network thread before callback 4.
  util::Mutex failureLock_;
  std::string failure_ GUARDED_BY(failureLock_);
  MqttEventCallback events_[6] = {};
  MqttMessageCallback onMessage_ = nullptr;

  ~Client() {
    // Only a client never closed still has its thread here (the registry ending with the process): it is
    // not waited for, as a closed client's is.
    thread_.Detach();
    if (mosq_ != nullptr)
      mosquitto_destroy(mosq_);
  }

  void SetFailure(std::string text) EXCLUDES(failureLock_) {
    util::MutexLock lock(failureLock_);
    failure_ = std::move(text);
  }

  // Calls event callback `position` (1 to 6) unless the client is being closed.
  void Event(int position, int code) {
    MqttEventCallback cb = events_[position - 1];
    if (cb != nullptr && !stopping_.load())
      cb(descriptor_, code);
  }
};

// Lock order: the library's callback lock, then the owner's locks (the bus client's), then this one; it is a
// leaf: nothing else is taken while it is held.
util::Mutex registryLock;
std::map<const MqttClientDescriptor*, std::shared_ptr<Client>> registry GUARDED_BY(registryLock);

std::shared_ptr<Client> Lookup(const MqttClientDescriptor* descriptor) EXCLUDES(registryLock) {
  util::MutexLock lock(registryLock);
  auto it = registry.find(descriptor);
  return it == registry.end() ? nullptr : it->second;
}

void InitLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

void OnConnectCb(mosquitto*, void* userdata, int rc) {
  auto* client = static_cast<Client*>(userdata);
  if (rc == 0) {
    client->connected_.store(true);
    client->Event(3, 0);
  } else {
    client->refusal_ = rc;  // the loop reports it as a failed attempt when it ends
  }
}

void OnSubscribeCb(mosquitto*, void* userdata, int mid, int, const int*) {
  static_cast<Client*>(userdata)->Event(5, mid);
}

void OnPublishCb(mosquitto*, void* userdata, int mid) {
  static_cast<Client*>(userdata)->Event(6, mid);
}

void OnMessageCb(mosquitto*, void* userdata, const mosquitto_message* message) {
  auto* client = static_cast<Client*>(userdata);
  if (client->onMessage_ == nullptr || client->stopping_.load())
    return;
  MqttMessage record{message->topic, message->payload, static_cast<int32_t>(message->payloadlen),
                     message->retain};
  client->onMessage_(client->descriptor_, &record);
}

int FailureFromError(int rc) {
  switch (rc) {
    case MOSQ_ERR_NOMEM:
      return kMqttFailureResources;
    case MOSQ_ERR_CONN_LOST:
    case MOSQ_ERR_NO_CONN:
    case MOSQ_ERR_KEEPALIVE:
      return kMqttFailureLost;
    default:
      return kMqttFailureNoConnection;
  }
}

// The library's error `rc` as text; `error` is the errno that came with it (for MOSQ_ERR_ERRNO, and the
// resolver's code for MOSQ_ERR_EAI).
std::string ErrorText(int rc, int error) {
  if (rc == MOSQ_ERR_ERRNO)
    return std::strerror(error);
  if (rc == MOSQ_ERR_EAI)
    return gai_strerror(error);
  return mosquitto_strerror(rc);
}

void NetworkThread(void* arg) {
  auto* client = static_cast<Client*>(arg);
  client->Event(1, 0);
  int rc = mosquitto_connect(client->mosq_, client->host_.c_str(), client->port_, kKeepAliveSeconds);
  if (rc != MOSQ_ERR_SUCCESS) {
    const int error = errno;
    client->SetFailure((rc == MOSQ_ERR_EAI
                            ? "cannot resolve " + client->host_
                            : "cannot connect to " + client->host_ + ":" + std::to_string(client->port_)) +
                       ": " + ErrorText(rc, error));
    client->Event(4, kMqttFailureNoConnection);
    return;
  }
  int error = 0;
  while (!client->stopping_.load()) {
    rc = mosquitto_loop(client->mosq_, kLoopTimeoutMs, 1);
    error = errno;
    if (rc != MOSQ_ERR_SUCCESS)
      break;
  }
  if (client->stopping_.load())
    return;
  // A broker that ends the connection is MOSQ_ERR_CONN_LOST: its text adds nothing to "connection lost".
  const std::string detail = rc == MOSQ_ERR_CONN_LOST ? "" : ": " + ErrorText(rc, error);
  if (client->connected_.exchange(false)) {
    client->SetFailure(MqttFailureText(kMqttFailureLost) + detail);
    client->Event(2, kMqttFailureLost);
    client->Event(4, kMqttFailureLost);
  } else if (client->refusal_ != 0) {
    client->SetFailure(MqttFailureText(client->refusal_));
    client->Event(4, client->refusal_);
  } else {
    client->SetFailure("the broker did not answer the login" + detail);
    client->Event(4, FailureFromError(rc));
  }
}

// "<account>-<32 random hex digits>" into `out`; false when no random bytes can be had.
bool MakeClientId(const char* accountName, char* out, size_t size) {
  unsigned char random[16];
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
    return false;
  int used = std::snprintf(out, size, "%.63s-", accountName != nullptr ? accountName : "");
  for (unsigned char byte : random) {
    std::snprintf(out + used, size - static_cast<size_t>(used), "%02x", byte);
    used += 2;
  }
  return true;
}

}  // namespace

int BuildMqttLocalAccountCredentials(const char* accountName, const char* accountSuffix, char* userName,
                                     char* password) {
  return BuildMqttCredentialsFromDir(BusCredentialDir(), accountName, accountSuffix, userName, password);
}

const char* MqttFailureText(int code) {
  switch (code) {
    case 0:
      return "no failure";
    case 1:
      return "refused: protocol version";
    case 2:
      return "refused: client identifier";
    case 3:
      return "refused: broker unavailable";
    case kMqttFailureBadLogin:
      return "refused: bad user name or password";
    case kMqttFailureNotAuthorised:
      return "refused: not authorised";
    case kMqttFailureNoConnection:
      return "no connection to the broker";
    case kMqttFailureLost:
      return "connection lost";
    case kMqttFailureResources:
      return "out of resources";
    default:
      return "refused by the broker";
  }
}

int InitMqttClient(MqttClientDescriptor* descriptor, const char* host, int port, const char* accountName,
                   const char* userName, const char* password, MqttEventCallback cb1, MqttEventCallback cb2,
                   MqttEventCallback cb3, MqttEventCallback cb4, MqttEventCallback cb5, MqttEventCallback cb6,
                   MqttMessageCallback cb7) {
  if (descriptor == nullptr || host == nullptr)
    return 0;
  InitLibraryOnce();

  if (MqttClientExists(descriptor) != 0)
    return 0;

  // The library object is made and set up outside the registry lock: its own callback lock is held while the
  // callbacks run, and they take the registry lock (lock order: library callback lock, then registry).
  auto client = std::make_shared<Client>();
  client->descriptor_ = descriptor;
  client->host_ = host;
  client->port_ = port;
  client->events_[0] = cb1;
  client->events_[1] = cb2;
  client->events_[2] = cb3;
  client->events_[3] = cb4;
  client->events_[4] = cb5;
  client->events_[5] = cb6;
  client->onMessage_ = cb7;

  // An identifier nobody can guess, new for every client: a login of another account (or another client of
  // the same one) that took it would end this session.
  char clientId[kMqttCredentialSize + 40];
  if (!MakeClientId(accountName, clientId, sizeof clientId))
    return 0;
  client->mosq_ = mosquitto_new(clientId, true, client.get());
  if (client->mosq_ == nullptr)
    return 0;
  mosquitto_threaded_set(client->mosq_, true);
  mosquitto_int_option(client->mosq_, MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_int_option(client->mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  if (userName != nullptr && userName[0] != '\0' &&
      mosquitto_username_pw_set(client->mosq_, userName, password) != MOSQ_ERR_SUCCESS) {
    return 0;
  }
  mosquitto_connect_callback_set(client->mosq_, OnConnectCb);
  mosquitto_subscribe_callback_set(client->mosq_, OnSubscribeCb);
  mosquitto_publish_callback_set(client->mosq_, OnPublishCb);
  mosquitto_message_callback_set(client->mosq_, OnMessageCb);

  util::MutexLock lock(registryLock);
  if (registry.count(descriptor) != 0)
    return 0;  // made meanwhile by another thread
  if (!client->thread_.Start("mqtt-client", NetworkThread, client.get()))
    return 0;
  registry.emplace(descriptor, std::move(client));
  return 1;
}

int MqttFailureReason(const MqttClientDescriptor* descriptor, char* text, int size) {
  if (text == nullptr || size <= 0)
    return 0;
  text[0] = '\0';
  std::shared_ptr<Client> client = Lookup(descriptor);
  if (client == nullptr)
    return 0;
  util::MutexLock lock(client->failureLock_);
  if (client->failure_.empty())
    return 0;
  std::snprintf(text, static_cast<size_t>(size), "%s", client->failure_.c_str());
  return 1;
}

int MqttClientExists(const MqttClientDescriptor* descriptor) {
  return Lookup(descriptor) != nullptr ? 1 : 0;
}

int CloseMqttClient(MqttClientDescriptor* descriptor) {
  std::shared_ptr<Client> client;
  {
    util::MutexLock lock(registryLock);
    auto it = registry.find(descriptor);
    if (it == registry.end())
      return 0;
    if (it->second->thread_.IsCurrentThread())
      return 0;
    client = std::move(it->second);
    registry.erase(it);
  }
  client->stopping_.store(true);
  mosquitto_disconnect(client->mosq_);  // wakes the network thread; harmless when not connected
  client->thread_.Join();
  return 1;
}

int MqttSubscribe(MqttClientDescriptor* descriptor, int qos, int count, const char* const* topics) {
  if (count <= 0)
    return 1;
  if (topics == nullptr)
    return 0;
  std::shared_ptr<Client> client = Lookup(descriptor);
  if (client == nullptr || !client->connected_.load())
    return 0;
  return mosquitto_subscribe_multiple(client->mosq_, nullptr, count, const_cast<char* const*>(topics), qos, 0,
                                      nullptr) == MOSQ_ERR_SUCCESS
             ? 1
             : 0;
}

int MqttPublish(MqttClientDescriptor* descriptor, int qos, int* messageId, const char* topic,
                const char* text) {
  if (topic == nullptr || text == nullptr)
    return 0;
  std::shared_ptr<Client> client = Lookup(descriptor);
  if (client == nullptr || !client->connected_.load())
    return 0;
  return mosquitto_publish(client->mosq_, messageId, topic, static_cast<int>(std::strlen(text)), text, qos,
                           false) == MOSQ_ERR_SUCCESS
             ? 1
             : 0;
}

int MqttPublishRaw(MqttClientDescriptor* descriptor, int qos, int retain, const char* topic,
                   const void* bytes, int32_t length) {
  if (topic == nullptr || length < 0 || (bytes == nullptr && length > 0))
    return 0;
  std::shared_ptr<Client> client = Lookup(descriptor);
  if (client == nullptr || !client->connected_.load())
    return 0;
  return mosquitto_publish(client->mosq_, nullptr, topic, length, bytes, qos, retain != 0) == MOSQ_ERR_SUCCESS
             ? 1
             : 0;
}

}  // namespace platform
