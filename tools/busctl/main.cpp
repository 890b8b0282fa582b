// busctl: the local bus for operators and tests; kHelp below is the reference for its commands, options and
// exit statuses. provision and check keep the bus credentials (a file per account, broker_setup.h has the
// layout); pub, sub and flood log in with the account's own credential on localhost:1883, under a random
// client identifier like every client of the platform. Passwords are never printed.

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
#include "tools/common/command_line.h"

namespace {

constexpr int kExitLocal = 1;
constexpr int kExitTimeout = 3;
constexpr int kExitConnection = 4;
constexpr auto kConnectWait = std::chrono::seconds(10);

constexpr char kHelp[] =
    "Usage: updater-busctl provision [--user USER] ROOT\n"
    "  or:  updater-busctl check [--user USER] ROOT\n"
    "  or:  updater-busctl broker-config [--user USER] DIR\n"
    "  or:  updater-busctl accounts\n"
    "  or:  updater-busctl pub --as ACCOUNT (--file F | --text T) TOPIC\n"
    "  or:  updater-busctl sub --as ACCOUNT [--count N] [--timeout S] [--hex] TOPIC...\n"
    "  or:  updater-busctl flood --as ACCOUNT TOPIC SIZE SECONDS\n"
    "The local bus for operators and tests: a credential per account and the broker set-up generated from\n"
    "the account table, and publishing and subscribing under any local account (with its own credential)\n"
    "on localhost:1883.\n"
    "\n"
    "  provision ROOT     create the missing account credentials under ROOT and write the broker set-up\n"
    "                     there; sound credentials are kept, and malformed ones, ones others may know\n"
    "                     (another owner or mode, an extended ACL, a second link, another account's text)\n"
    "                     and names that are not regular files replaced; groups and the broker's user from\n"
    "                     ROOT/etc/group and ROOT/etc/passwd; no link below ROOT is followed (a second run\n"
    "                     changes nothing)\n"
    "  check ROOT         report what provision would change: missing, malformed, badly owned, linked,\n"
    "                     ACL-carrying or shared files and folders, stale password entries (exit 1 when\n"
    "                     there are any)\n"
    "  broker-config DIR  write mosquitto.conf, passwd and acl into DIR from this system's credentials\n"
    "  accounts           list every account with its access lines\n"
    "  pub TOPIC          publish one message (acknowledged by the broker)\n"
    "  sub TOPIC...       write the payloads of the topics' messages to standard output\n"
    "  flood TOPIC SIZE SECONDS\n"
    "                     publish SIZE-byte messages (at most once) as fast as the connection takes\n"
    "                     them for SECONDS; prints how many\n"
    "\n"
    "Options:\n"
    "      --user USER    provision, check, broker-config: the user the broker runs as (default: mosquitto)\n"
    "      --as ACCOUNT   pub, sub, flood: the local account to log in as (required)\n"
    "      --file F       pub: the payload is the bytes of file F\n"
    "      --text T       pub: the payload is the text T (one of --file and --text is required)\n"
    "      --count N      sub: end after N messages (default: 0, never)\n"
    "      --timeout S    sub: end after S seconds (default: 0, never)\n"
    "      --hex          sub: one line of hexadecimal per message (default: the raw payloads)\n"
    "  -h, --help         print this help and exit\n"
    "      --version      print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  a local error: no credential here, a file that cannot be read or written; check: problems\n"
    "     found\n"
    "  2  wrong usage, or an unknown account\n"
    "  3  timed out: no answer from the broker, or sub's --count not reached within --timeout\n"
    "  4  the connection was refused or lost\n";

// Installed as updater-busctl (systemd has a busctl of its own): it calls itself by that name.
const tools::CommandLine kCli("updater-busctl", kHelp);

enum OptionId {
  kOptUser = tools::CommandLine::kLongOnly,
  kOptAs,
  kOptFile,
  kOptText,
  kOptCount,
  kOptTimeout,
  kOptHex
};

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
      return kCli.UsageError(std::string("no such account: ") + name +
                             "; updater-busctl accounts lists them");
    case OpenResult::kNoLogin:
      std::fprintf(stderr, "updater-busctl: no login for %s: %s\n", name,
                   platform::DescribeBusCredentialProblem(name).c_str());
      return kExitLocal;
    case OpenResult::kNoClient:
      std::fprintf(stderr, "updater-busctl: cannot create the MQTT client\n");
      return kExitLocal;
    case OpenResult::kNoAnswer:
      std::fprintf(stderr, "updater-busctl: no answer from the broker on %s:%d\n", bus::kBusHost,
                   bus::kBusPort);
      return kExitTimeout;
    case OpenResult::kFailed:
      break;
  }
  std::lock_guard<std::mutex> lock(session.Mutex());
  std::fprintf(stderr, "updater-busctl: connection as %s failed: %s\n", name,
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

// Each command gets its own word as argv[0].
int BrokerConfig(int argc, char** argv) {
  std::string user = "mosquitto";
  std::vector<char*> words;
  auto take = [&](int, const char* value, std::string&) {
    user = value;
    return true;
  };
  if (auto done = kCli.Parse(argc, argv, {{"user", true, kOptUser}}, take, words))
    return *done;
  if (words.size() != 1)
    return kCli.UsageError("broker-config takes one folder");
  std::string dir = words[0];
  std::string error = busctl::WriteBrokerConfig(dir, user);
  if (!error.empty()) {
    std::fprintf(stderr, "updater-busctl: %s\n", error.c_str());
    return kExitLocal;
  }
  std::printf("broker set-up written; run: mosquitto -c %s/mosquitto.conf\n", dir.c_str());
  return 0;
}

// provision ROOT / check ROOT, with [--user USER].
int ProvisionOrCheck(bool provision, int argc, char** argv) {
  std::string user = "mosquitto";
  std::vector<char*> words;
  auto take = [&](int, const char* value, std::string&) {
    user = value;
    return true;
  };
  if (auto done = kCli.Parse(argc, argv, {{"user", true, kOptUser}}, take, words))
    return *done;
  if (words.size() != 1)
    return kCli.UsageError(std::string(provision ? "provision" : "check") + " takes one root folder");
  const std::string root = words[0];
  if (provision) {
    std::vector<std::string> changes;
    std::string error = busctl::Provision(root, user, &changes);
    for (const std::string& change : changes)
      std::printf("%s\n", change.c_str());
    if (!error.empty()) {
      std::fprintf(stderr, "updater-busctl: %s\n", error.c_str());
      return kExitLocal;
    }
    if (changes.empty())
      std::printf("nothing to change\n");
    return 0;
  }
  std::vector<std::string> problems = busctl::Check(root, user);
  for (const std::string& problem : problems)
    std::printf("%s\n", problem.c_str());
  return problems.empty() ? 0 : kExitLocal;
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
  const char* file = nullptr;
  const char* text = nullptr;
  auto take = [&](int id, const char* value, std::string&) {
    (id == kOptAs ? as : id == kOptFile ? file : text) = value;
    return true;
  };
  std::vector<char*> words;
  if (auto done =
          kCli.Parse(argc, argv, {{"as", true, kOptAs}, {"file", true, kOptFile}, {"text", true, kOptText}},
                     take, words)) {
    return *done;
  }
  if (as == nullptr)
    return kCli.UsageError("pub needs --as ACCOUNT");
  if (words.size() != 1)
    return kCli.UsageError("pub takes one topic");
  if ((file == nullptr) == (text == nullptr))
    return kCli.UsageError(file == nullptr ? "pub needs one of --file and --text"
                                           : "pub takes only one of --file and --text");
  const char* topic = words[0];
  std::string payload;
  if (file != nullptr && !ReadWholeFile(file, &payload)) {
    std::fprintf(stderr, "updater-busctl: cannot read %s: %s\n", file, std::strerror(errno));
    return kExitLocal;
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
      std::fprintf(stderr, "updater-busctl: the broker did not acknowledge the message\n");
      status = kExitTimeout;
    } else if (session.Published() == 0) {
      std::fprintf(stderr, "updater-busctl: connection lost: %s\n",
                   platform::MqttFailureText(*session.Failure()));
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
  auto take = [&](int id, const char* value, std::string& error) {
    switch (id) {
      case kOptAs:
        as = value;
        return true;
      case kOptHex:
        out.hex = true;
        return true;
      case kOptCount:
      case kOptTimeout:
        if (!ParseNumber(value, id == kOptCount ? &out.wanted : &timeout)) {
          error =
              std::string(id == kOptCount ? "--count" : "--timeout") + " wants a number, not '" + value + "'";
          return false;
        }
        return true;
    }
    return false;
  };
  std::vector<char*> words;
  if (auto done = kCli.Parse(argc, argv,
                             {{"as", true, kOptAs},
                              {"count", true, kOptCount},
                              {"timeout", true, kOptTimeout},
                              {"hex", false, kOptHex}},
                             take, words)) {
    return *done;
  }
  if (as == nullptr)
    return kCli.UsageError("sub needs --as ACCOUNT");
  if (words.empty())
    return kCli.UsageError("sub needs at least one topic");
  std::vector<const char*> topics(words.begin(), words.end());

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
        std::fprintf(stderr, "updater-busctl: subscribed\n");
        announced = true;
      }
      if (out.wanted > 0 && out.received >= out.wanted)
        break;
      if (session.Failure()) {
        std::fprintf(stderr, "updater-busctl: connection lost: %s\n",
                     platform::MqttFailureText(*session.Failure()));
        status = kExitConnection;
        break;
      }
      if (interrupted)
        break;
      if (timeout > 0 && std::chrono::steady_clock::now() >= deadline) {
        if (out.wanted > 0) {
          std::fprintf(stderr, "updater-busctl: timed out after %ld s with %ld of %ld messages\n", timeout,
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

// flood --as ACCOUNT TOPIC SIZE SECONDS: what one misbehaving process can throw at the broker. At most a
// few messages wait in the client library, so the rate is what the broker takes.
int Flood(int argc, char** argv) {
  const char* as = nullptr;
  auto take = [&](int, const char* value, std::string&) {
    as = value;
    return true;
  };
  std::vector<char*> words;
  if (auto done = kCli.Parse(argc, argv, {{"as", true, kOptAs}}, take, words))
    return *done;
  long size = 0;
  long seconds = 0;
  if (as == nullptr)
    return kCli.UsageError("flood needs --as ACCOUNT");
  if (words.size() != 3 || !ParseNumber(words[1], &size) || !ParseNumber(words[2], &seconds) ||
      size > (1 << 24)) {
    return kCli.UsageError("flood takes a topic, a size of at most 16 MiB and a number of seconds");
  }
  const char* topic = words[0];
  const std::string payload(static_cast<size_t>(size), 'F');
  tools::BusSession session;
  int status = Open(session, as);
  long sent = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (status == 0 && std::chrono::steady_clock::now() < end) {
    {
      std::unique_lock<std::mutex> lock(session.Mutex());
      session.Changed().wait_for(lock, std::chrono::milliseconds(100),
                                 [&] { return session.Published() + 8 > sent || session.Failure(); });
      if (session.Failure()) {
        std::fprintf(stderr, "updater-busctl: connection lost: %s\n",
                     platform::MqttFailureText(*session.Failure()));
        status = kExitConnection;
        break;
      }
      if (session.Published() + 8 <= sent)
        continue;
    }
    if (platform::MqttPublishRaw(session.Descriptor(), 0, 0, topic, payload.data(),
                                 static_cast<int32_t>(size)) != 0)
      ++sent;
  }
  session.Close();
  std::printf("%ld\n", sent);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> words;
  if (auto done = kCli.ParseCommandWord(argc, argv, words, "no command given"))
    return *done;
  const int rest = static_cast<int>(words.size());
  std::string command = words[0];
  if (command == "flood")
    return Flood(rest, words.data());
  if (command == "provision" || command == "check")
    return ProvisionOrCheck(command == "provision", rest, words.data());
  if (command == "broker-config")
    return BrokerConfig(rest, words.data());
  if (command == "accounts") {
    std::vector<char*> extra;
    const auto none = [](int, const char*, std::string&) { return false; };
    if (auto done = kCli.Parse(rest, words.data(), {}, none, extra))
      return *done;
    return extra.empty() ? Accounts() : kCli.UsageError("accounts takes no words");
  }
  if (command == "pub")
    return Pub(rest, words.data());
  if (command == "sub")
    return Sub(rest, words.data());
  return kCli.UsageError("unknown command '" + command + "'");
}
