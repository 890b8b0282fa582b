// bus_flood: floods the updater's bus topics from inside a devbox and checks every answer.
//
//   bus_flood chunks N      N malformed chunk messages; each must be answered on the status topic with its
//                           own error text, in order
//   bus_flood settings N    N payloads on the syslog settings topic, valid and invalid in turn; every 500 a
//                           malformed chunk checks that the process still answers. Ends with the valid
//                           settings of --final JSON, then two invalid payloads that must change nothing.
//   bus_flood big-settings N  one settings payload of N unknown keys (14 bytes each) followed by the members
//                           of --final JSON, then at once a full-size chunk, which must be answered; prints
//                           the payload's size and how long after its sending the chunk was answered
//   bus_flood settings-flood SECONDS [--size N]
//                           valid syslog settings payloads of N bytes (default 60,000: the members, then an
//                           unknown member that pads them), on the settings topic as fast as the connection
//                           takes them, for SECONDS, at most once and unanswered, as a misbehaving settings
//                           source would; their settings change from one payload to the next. Ends with the
//                           settings of --final JSON when given; prints how many went out
//   options: --as ACCOUNT (default PanelApi), --final JSON (settings modes), --timeout S (per answer, 10)
//
// Messages go out in windows of 50 and each window waits for its answers, so the flood is bounded by the
// process's own pace and nothing is dropped on the way. Exit status: 0 every answer right, 1 a wrong or
// missing answer, 2 usage or connection trouble.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/mqtt_client.h"
#include "tools/common/bus_session.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kChunkTopic = "updater/camera/chunk/put";
constexpr const char* kStatusTopic = "updater/camera/status";
constexpr const char* kSettingsTopic = "settings/syslog/get";
constexpr size_t kChunkSize = 65544;
constexpr int kWindow = 50;

struct Message {
  std::vector<uint8_t> chunk;  // for the chunk topic
  std::string expected;        // its status answer
};

void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k)
    b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// The malformed chunk of kind `i` (eight kinds in turn) with the status it must get.
Message Malformed(size_t i, std::mt19937& random) {
  Message m;
  auto full = [&](uint32_t block, uint32_t length) {
    m.chunk.assign(kChunkSize, 0);
    for (size_t k = 8; k < kChunkSize; k += 4)
      PutU32(m.chunk, k, static_cast<uint32_t>(random()));
    m.chunk[1] = static_cast<uint8_t>(block);
    m.chunk[2] = static_cast<uint8_t>(block >> 8);
    m.chunk[3] = static_cast<uint8_t>(block >> 16);
    PutU32(m.chunk, 4, length);
  };
  switch (i % 8) {
    case 0:  // one byte short
      full(1, 65536);
      m.chunk.pop_back();
      m.expected = "Error: Bad chunk size!";
      break;
    case 1:  // a 4 KiB data length
      full(1, 4096);
      m.expected = "Error: Bad chunk size!";
      break;
    case 2:  // the header alone
      full(1, 65536);
      m.chunk.resize(8);
      m.expected = "Error: Bad chunk size!";
      break;
    case 3:  // nothing at all
      m.expected = "Error: Bad chunk size!";
      break;
    case 4:  // one past the last block the handler lets through
      full(228, 65536);
      m.expected = "Error: Out of range!";
      break;
    case 5:  // the largest 24-bit index, last-chunk flag set
      full(0xFFFFFF, 65536);
      m.chunk[0] = 0x02;
      m.expected = "Error: Out of range!";
      break;
    case 6:  // block 0 of random bytes: no header magic
      full(0, 65536);
      PutU32(m.chunk, 8 + 4, 0xA694F08F);
      m.expected = "Error: Block is invalid!";
      break;
    default:  // block 0 with the magic but a size field below the minimum
      full(0, 65536);
      PutU32(m.chunk, 8 + 4, 0xA694F08E);
      PutU32(m.chunk, 8 + 24, 0xFFFF);
      PutU32(m.chunk, 8 + 28, 0x10000);
      m.expected = "Error: Block is invalid!";
      break;
  }
  return m;
}

// Payload `i` of the settings flood: even ones valid (varied targets that nobody listens on), odd ones
// invalid.
std::string SettingsPayload(size_t i) {
  if (i % 2 == 0) {
    const char* protocol = (i / 2) % 3 == 0 ? "tcp" : "udp";
    return "{\"server\":\"10.77.0.1:" + std::to_string(20000 + (i / 2) % 97) + "\",\"protocol\":\"" +
           protocol + "\",\"level\":" + std::to_string((i / 2) % 8) + "}";
  }
  switch ((i / 2) % 8) {
    case 0:
      return "not json at all";
    case 1:
      return "{\"server\":\"10.77.0.1:514\",\"protocol\":\"udp\",\"level\":8}";
    case 2:
      return "{\"server\":\"10.77.0.1:514\",\"level\":";
    case 3:
      return "[1,2,3]";
    case 4:
      return "";
    case 5:
      return std::string("\xff\xfe\x00\x01{", 5);
    case 6:
      return "{\"level\":255}";
    default:
      return "{\"server\":" + std::string(2000, '[') + "}";
  }
}

// Settings payload `i` of the unanswered flood, padded to `size` bytes with an unknown member.
std::string PaddedSettings(size_t i, size_t size) {
  std::string s = "{\"server\":\"10.77.0.1:" + std::to_string(20000 + i % 97) +
                  "\",\"protocol\":\"udp\",\"level\":" + std::to_string(i % 8) + ",\"pad\":\"";
  const size_t tail = 2;  // "}
  s.append(size > s.size() + tail ? size - s.size() - tail : 0, 'x');
  s += "\"}";
  return s;
}

class Flood {
 public:
  Flood(const std::string& account, Clock::duration timeout) : account_(account), timeout_(timeout) {}

  bool Open() {
    using OpenResult = tools::BusSession::OpenResult;
    const OpenResult opened = session_.Open(account_, timeout_);
    if (opened == OpenResult::kNoAccount || opened == OpenResult::kNoLogin) {
      std::fprintf(stderr, "bus_flood: no login for account '%s' here\n", account_.c_str());
      return false;
    }
    if (opened == OpenResult::kNoClient)
      return false;
    if (opened != OpenResult::kConnected) {
      std::fprintf(stderr, "bus_flood: cannot connect to the broker as '%s'\n", account_.c_str());
      return false;
    }
    return session_.Subscribe({kStatusTopic}, timeout_) == tools::BusSession::SubscribeResult::kConfirmed;
  }

  bool PublishChunk(const Message& m) {
    expected_.push_back(m.expected);
    return platform::MqttPublishRaw(session_.Descriptor(), 0, 0, kChunkTopic, m.chunk.data(),
                                    static_cast<int32_t>(m.chunk.size())) != 0;
  }
  bool PublishSettings(const std::string& payload) {
    return platform::MqttPublishRaw(session_.Descriptor(), 0, 0, kSettingsTopic, payload.data(),
                                    static_cast<int32_t>(payload.size())) != 0;
  }

  // Publishes padded settings payloads for `duration`, as fast as the library completes them (at most eight
  // outstanding), then `final` when not empty; the number published, or -1 when the connection failed.
  long FloodSettings(Clock::duration duration, size_t size, const std::string& final) {
    std::vector<std::string> payloads;
    for (size_t i = 0; i < 16; ++i)
      payloads.push_back(PaddedSettings(i, size));
    long sent = 0;
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
      {
        std::unique_lock<std::mutex> g(session_.Mutex());
        session_.Changed().wait_for(g, std::chrono::milliseconds(100),
                                    [&] { return session_.Published() + 8 > sent || session_.Failure(); });
        if (session_.Failure())
          return -1;
        if (session_.Published() + 8 <= sent)
          continue;
      }
      if (PublishSettings(payloads[static_cast<size_t>(sent) % payloads.size()]))
        ++sent;
    }
    if (!final.empty() && PublishSettings(final))
      ++sent;
    return sent;
  }

  // Waits for the answers of everything published so far and compares them in order.
  bool Settle() {
    std::unique_lock<std::mutex> g(session_.Mutex());
    while (!expected_.empty()) {
      if (!session_.Changed().wait_for(g, timeout_,
                                       [&] { return !statuses_.empty() || session_.Failure(); }) ||
          session_.Failure()) {
        std::fprintf(stderr, "bus_flood: no answer after %zu right ones (%zu outstanding, next '%s')\n",
                     answered_, expected_.size(), expected_.front().c_str());
        return false;
      }
      const std::string got = statuses_.front();
      statuses_.pop_front();
      if (got != expected_.front()) {
        std::fprintf(stderr, "bus_flood: answer %zu is '%s', expected '%s'\n", answered_ + 1, got.c_str(),
                     expected_.front().c_str());
        return false;
      }
      expected_.pop_front();
      ++answered_;
    }
    return true;
  }

  size_t answered() const { return answered_; }

 private:
  // The status answers in arrival order; guarded by the session's mutex.
  std::deque<std::string> statuses_;
  tools::BusSession session_{[this](const platform::MqttMessage& m) {
    if (std::strcmp(m.topic, kStatusTopic) != 0)
      return;
    std::string text(static_cast<const char*>(m.payload), m.payloadLength > 0 ? m.payloadLength : 0);
    text.resize(std::strlen(text.c_str()));
    statuses_.push_back(text);
  }};
  std::string account_;
  Clock::duration timeout_;
  std::deque<std::string> expected_;
  size_t answered_ = 0;
};

int Usage() {
  std::fprintf(stderr,
               "usage: bus_flood chunks|settings|big-settings|settings-flood N [--as ACCOUNT] [--final JSON] "
               "[--timeout S] [--size BYTES]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3)
    return Usage();
  const std::string mode = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  std::string account = "PanelApi", final;
  int timeoutS = 10;
  long size = 60000;
  for (int i = 3; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--as"))
      account = argv[i + 1];
    else if (!std::strcmp(argv[i], "--final"))
      final = argv[i + 1];
    else if (!std::strcmp(argv[i], "--timeout"))
      timeoutS = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--size"))
      size = std::strtol(argv[i + 1], nullptr, 10);
    else
      return Usage();
  }
  if ((mode != "chunks" && mode != "settings" && mode != "big-settings" && mode != "settings-flood") ||
      count <= 0 || timeoutS <= 0 || size <= 0 || size > (1 << 20))
    return Usage();
  if (mode == "big-settings" && (final.size() < 2 || final.front() != '{'))
    return Usage();

  Flood flood(account, std::chrono::seconds(timeoutS));
  if (!flood.Open())
    return 2;
  std::mt19937 random(20261230);
  const auto started = Clock::now();
  if (mode == "settings-flood") {
    const long sent = flood.FloodSettings(std::chrono::seconds(count), static_cast<size_t>(size), final);
    if (sent < 0)
      return 2;
    std::printf("bus_flood: %ld settings payloads of %ld bytes in %ld s\n", sent, size, count);
    return 0;
  }
  if (mode == "big-settings") {
    std::string payload = "{";
    char key[32];
    for (long i = 0; i < count; ++i) {
      std::snprintf(key, sizeof key, "\"ke%07ld\":0,", i);
      payload += key;
    }
    payload += final.substr(1);
    if (!flood.PublishSettings(payload))
      return 2;
    const auto sent = Clock::now();
    if (!flood.PublishChunk(Malformed(4, random)) || !flood.Settle())
      return 1;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    std::printf("bus_flood: a %zu-byte settings payload, then a chunk answered %.1f ms later\n",
                payload.size(), ms);
    return 0;
  }
  if (mode == "chunks") {
    for (long i = 0; i < count; ++i) {
      if (!flood.PublishChunk(Malformed(static_cast<size_t>(i), random)))
        return 2;
      if ((i + 1) % kWindow == 0 && !flood.Settle())
        return 1;
    }
  } else {
    for (long i = 0; i < count; ++i) {
      if (!flood.PublishSettings(SettingsPayload(static_cast<size_t>(i))))
        return 2;
      if ((i + 1) % 500 == 0) {
        if (!flood.PublishChunk(Malformed(2, random)) || !flood.Settle())
          return 1;
      } else if ((i + 1) % kWindow == 0 && !flood.Settle()) {
        return 1;
      }
    }
    if (!final.empty()) {
      flood.PublishSettings(final);
      flood.PublishSettings(SettingsPayload(3));  // level 8: ignored entirely
      flood.PublishSettings(SettingsPayload(1));  // not JSON: ignored
    }
    if (!flood.PublishChunk(Malformed(2, random)))
      return 2;
  }
  if (!flood.Settle())
    return 1;
  const double s = std::chrono::duration<double>(Clock::now() - started).count();
  std::printf("bus_flood: %ld %s messages in %.2f s, %zu status answers, all as expected\n", count,
              mode.c_str(), s, flood.answered());
  return 0;
}
