// busctl: the local bus for operators and tests.
//
//   busctl broker-config DIR [--user USER]   write the broker set-up (mosquitto.conf, passwd, acl) into DIR
//   busctl accounts                          list every account with its access lines
//   busctl pub --as ACCOUNT TOPIC (--file F | --text T)
//   busctl sub --as ACCOUNT [--count N] [--timeout S] [--hex] TOPIC...
//
// pub and sub log in with the account's derived credentials (from the bus secret) on localhost:1883. sub
// writes the raw payloads to standard output, or one line of hex per message with --hex; it ends after N
// messages (default: never) or S seconds (default: never). Exit status: 0 done, 1 usage or local error, 2
// connection refused or lost, 3 timed out. Passwords are never printed.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "bus/bus_client.h"
#include "bus/local_accounts.h"
#include "platform/mqtt_client.h"
#include "platform/mqtt_credentials.h"
#include "tools/busctl/broker_setup.h"
#include "tools/common/bus_session.h"

namespace {

constexpr int kExitUsage = 1;
constexpr int kExitConnection = 2;
constexpr int kExitTimeout = 3;
constexpr auto kConnectWait = std::chrono::seconds(10);

int Usage() {
  std::fprintf(stderr,
               "usage: busctl broker-config DIR [--user USER]\n"
               "       busctl accounts\n"
               "       busctl pub --as ACCOUNT TOPIC (--file F | --text T)\n"
               "       busctl sub --as ACCOUNT [--count N] [--timeout S] [--hex] TOPIC...\n");
  return kExitUsage;
}

volatile sig_atomic_t interrupted = 0;

void OnSignal(int) {
  interrupted = 1;
}

// Logs in as `name`; 0 when connected, otherwise the exit status (the reason is printed).
int Open(tools::BusSession& session, const char* name) {
  using OpenResult = tools::BusSession::OpenResult;
  switch (session.Open(name, kConnectWait)) {
    case OpenResult::kConnected:
      return 0;
    case OpenResult::kNoAccount:
      std::fprintf(stderr, "busctl: no such account: %s (see busctl accounts)\n", name);
      return kExitUsage;
    case OpenResult::kNoLogin:
      std::fprintf(stderr, "busctl: cannot derive the login of %s: is the bus secret %s readable?\n", name,
                   platform::BusSecretPath());
      return kExitUsage;
    case OpenResult::kNoClient:
      std::fprintf(stderr, "busctl: cannot create the MQTT client\n");
      return kExitUsage;
    case OpenResult::kNoAnswer:
      std::fprintf(stderr, "busctl: no answer from the broker on %s:%d\n", bus::kBusHost, bus::kBusPort);
      return kExitTimeout;
    case OpenResult::kFailed:
      break;
  }
  std::lock_guard<std::mutex> lock(session.Mutex());
  std::fprintf(stderr, "busctl: connection as %s failed: %s\n", name,
               platform::MqttFailureText(session.Failure().value_or(platform::kMqttFailureNoConnection)));
  return kExitConnection;
}

bool ReadWholeFile(const char* path, std::string* out) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr)
    return false;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    out->append(buffer, n);
  bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

bool ParseNumber(const char* text, long* out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < 0)
    return false;
  *out = v;
  return true;
}

int BrokerConfig(int argc, char** argv) {
  if (argc < 1)
    return Usage();
  std::string dir = argv[0];
  std::string user = "mosquitto";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--user") == 0 && i + 1 < argc) {
      user = argv[++i];
    } else {
      return Usage();
    }
  }
  std::string error = busctl::WriteBrokerConfig(dir, user);
  if (!error.empty()) {
    std::fprintf(stderr, "busctl: %s\n", error.c_str());
    return kExitUsage;
  }
  std::printf("broker set-up written; run: mosquitto -c %s/mosquitto.conf\n", dir.c_str());
  return 0;
}

int Accounts() {
  bool first = true;
  for (const bus::account::LocalAccount* row : bus::account::kTable) {
    if (!first)
      std::printf("\n");
    first = false;
    std::printf("%s\n%s", row->name, busctl::AccessLines(*row).c_str());
  }
  return 0;
}

int Pub(int argc, char** argv) {
  const char* as = nullptr;
  const char* topic = nullptr;
  const char* file = nullptr;
  const char* text = nullptr;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--as") == 0 && i + 1 < argc) {
      as = argv[++i];
    } else if (std::strcmp(argv[i], "--file") == 0 && i + 1 < argc) {
      file = argv[++i];
    } else if (std::strcmp(argv[i], "--text") == 0 && i + 1 < argc) {
      text = argv[++i];
    } else if (argv[i][0] != '-' && topic == nullptr) {
      topic = argv[i];
    } else {
      return Usage();
    }
  }
  if (as == nullptr || topic == nullptr || (file == nullptr) == (text == nullptr))
    return Usage();
  std::string payload;
  if (file != nullptr && !ReadWholeFile(file, &payload)) {
    std::fprintf(stderr, "busctl: cannot read %s: %s\n", file, std::strerror(errno));
    return kExitUsage;
  }
  if (text != nullptr)
    payload = text;

  tools::BusSession session;
  int status = Open(session, as);
  if (status == 0) {
    // At least once, so that the broker's acknowledgement says it has taken the message.
    platform::MqttPublishRaw(session.Descriptor(), 1, 0, topic, payload.data(),
                             static_cast<int32_t>(payload.size()));
    std::unique_lock<std::mutex> lock(session.Mutex());
    if (!session.Changed().wait_for(lock, kConnectWait,
                                    [&] { return session.Published() > 0 || session.Failure(); })) {
      std::fprintf(stderr, "busctl: the broker did not acknowledge the message\n");
      status = kExitTimeout;
    } else if (session.Published() == 0) {
      std::fprintf(stderr, "busctl: connection lost: %s\n", platform::MqttFailureText(*session.Failure()));
      status = kExitConnection;
    }
  }
  session.Close();
  return status;
}

// What sub writes out; guarded by the session's mutex.
struct Output {
  long wanted = 0;  // 0: no limit
  long received = 0;
  bool hex = false;
};

// Writes one message to standard output, raw or as a line of hex, until `out.wanted` have been written.
void Write(Output& out, const platform::MqttMessage& message) {
  if (out.wanted > 0 && out.received >= out.wanted)
    return;
  const auto* bytes = static_cast<const unsigned char*>(message.payload);
  if (out.hex) {
    for (int32_t i = 0; i < message.payloadLength; ++i)
      std::printf("%02x", bytes[i]);
    std::printf("\n");
  } else if (message.payloadLength > 0) {
    std::fwrite(bytes, 1, static_cast<size_t>(message.payloadLength), stdout);
  }
  std::fflush(stdout);
  ++out.received;
}

int Sub(int argc, char** argv) {
  const char* as = nullptr;
  long timeout = 0;
  Output out;
  std::vector<const char*> topics;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--as") == 0 && i + 1 < argc) {
      as = argv[++i];
    } else if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
      if (!ParseNumber(argv[++i], &out.wanted))
        return Usage();
    } else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
      if (!ParseNumber(argv[++i], &timeout))
        return Usage();
    } else if (std::strcmp(argv[i], "--hex") == 0) {
      out.hex = true;
    } else if (argv[i][0] != '-') {
      topics.push_back(argv[i]);
    } else {
      return Usage();
    }
  }
  if (as == nullptr || topics.empty())
    return Usage();

  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
  tools::BusSession session([&out](const platform::MqttMessage& message) { Write(out, message); });
  int status = Open(session, as);
  if (status == 0) {
    session.RequestSubscription(topics.data(), static_cast<int>(topics.size()));
    std::unique_lock<std::mutex> lock(session.Mutex());
    bool announced = false;
    while (true) {
      if (session.Subscriptions() > 0 && !announced) {
        std::fprintf(stderr, "busctl: subscribed\n");
        announced = true;
      }
      if (out.wanted > 0 && out.received >= out.wanted)
        break;
      if (session.Failure()) {
        std::fprintf(stderr, "busctl: connection lost: %s\n", platform::MqttFailureText(*session.Failure()));
        status = kExitConnection;
        break;
      }
      if (interrupted)
        break;
      if (timeout > 0 && std::chrono::steady_clock::now() >= deadline) {
        if (out.wanted > 0) {
          std::fprintf(stderr, "busctl: timed out after %ld s with %ld of %ld messages\n", timeout,
                       out.received, out.wanted);
          status = kExitTimeout;
        }
        break;
      }
      session.Changed().wait_for(lock, std::chrono::milliseconds(100));
    }
  }
  session.Close();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2)
    return Usage();
  std::string command = argv[1];
  if (command == "broker-config")
    return BrokerConfig(argc - 2, argv + 2);
  if (command == "accounts")
    return argc == 2 ? Accounts() : Usage();
  if (command == "pub")
    return Pub(argc - 2, argv + 2);
  if (command == "sub")
    return Sub(argc - 2, argv + 2);
  return Usage();
}
