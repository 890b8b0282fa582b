// fwpush: sends a firmware image to the updater over the local bus, as the panel API process does.
//
//   fwpush IMAGE [--as ACCOUNT] [--versions-as ACCOUNT|none] [--timeout S] [--retries N] [--quiet]
//                [--pace MS]
//
// Connects to the broker on localhost:1883 with the account's login (derived from the device's bus secret,
// so it runs on the device or inside a devbox), subscribes the reply and status topics, then sends blocks 0
// to 226 of the image, one at a time, each as a 65544-byte chunk (the last with the last-chunk flag), and
// checks every CRC-32 reply against its own. A block whose reply does not come within the time-out is sent
// again, up to --retries times (blocks are idempotent). After the last block it waits for the status and
// prints it; the downgrade versions published before "Restart" are printed too. They are read through a
// second connection under --versions-as (default: the main panel application's account, the one that reads
// "migration/#"; the sender's own account may not).
//
// --pace waits MS milliseconds after each reply before the next block: a slow sender, for tests and demos.
//
// A lost broker connection counts as an unanswered attempt: while retries remain, fwpush connects again
// (for up to the time-out, every 250 ms), subscribes again and resends the block in hand.
//
// Exit status: 0 "Success" or "Restart"; 1 an "Error: ..." status or a CRC-32 reply that does not match;
// 2 bad arguments, an unreadable image, connection problems and time-outs.

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mqtt_client.h"
#include "tools/common/bus_session.h"
#include "tools/fwimage/fw_image.h"
#include "util/crc32.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kExitOk = 0;
constexpr int kExitUpdateFailed = 1;
constexpr int kExitTrouble = 2;

constexpr const char* kChunkTopic = "updater/camera/chunk/put";
constexpr const char* kReplyTopic = "updater/camera/chunk/response";
constexpr const char* kStatusTopic = "updater/camera/status";
constexpr const char* kVersionsTopic = "migration/downgrade/versions";
constexpr size_t kChunkHeaderSize = 8;
constexpr size_t kChunkSize = kChunkHeaderSize + fwimage::kBlockSize;
constexpr uint8_t kLastChunkFlag = 0x02;

struct Options {
  const char* image = nullptr;
  std::string account = "PanelApi";
  std::string versionsAccount = "PanelApp";
  double timeoutS = 30;
  int retries = 3;
  int paceMs = 0;
  bool quiet = false;
};

// What arrives on a connection; guarded by the session's mutex.
struct Inbox {
  std::deque<std::vector<uint8_t>> replies;
  std::deque<std::string> statuses;
  std::optional<std::string> versions;
};

// Keeps a message of one of fwpush's topics; runs on the session's network thread with its mutex held.
void Keep(Inbox& inbox, const platform::MqttMessage& m) {
  const auto* p = static_cast<const uint8_t*>(m.payload);
  size_t n = m.payloadLength > 0 ? static_cast<size_t>(m.payloadLength) : 0;
  if (std::strcmp(m.topic, kReplyTopic) == 0) {
    inbox.replies.emplace_back(p, p + n);
  } else if (std::strcmp(m.topic, kStatusTopic) == 0) {
    // A status is a NUL-terminated text; the terminator may or may not travel with it.
    std::string text(reinterpret_cast<const char*>(p), n);
    text.resize(std::strlen(text.c_str()));
    inbox.statuses.push_back(text);
  } else if (std::strcmp(m.topic, kVersionsTopic) == 0) {
    std::string text(reinterpret_cast<const char*>(p), n);
    text.resize(std::strlen(text.c_str()));
    inbox.versions = text;
  }
}

// A connection to the broker and what arrives on it.
struct Connection {
  Inbox inbox;
  tools::BusSession session{[this](const platform::MqttMessage& m) { Keep(inbox, m); }};
};

int Usage() {
  std::fprintf(stderr,
               "usage: fwpush IMAGE [--as ACCOUNT] [--versions-as ACCOUNT|none] [--timeout S] [--retries N] "
               "[--quiet] [--pace MS]\n");
  return kExitTrouble;
}

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "fwpush: %s\n", message.c_str());
  return code;
}

bool ParseArgs(int argc, char** argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    auto value = [&](std::string_view& v) {
      if (i + 1 >= argc) {
        error = "option " + std::string(a) + " needs a value";
        return false;
      }
      v = argv[++i];
      return true;
    };
    std::string_view v;
    if (a == "--quiet") {
      o.quiet = true;
    } else if (a == "--as") {
      if (!value(v))
        return false;
      o.account = v;
    } else if (a == "--versions-as") {
      if (!value(v))
        return false;
      o.versionsAccount = v;
    } else if (a == "--timeout") {
      if (!value(v))
        return false;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), o.timeoutS);
      if (ec != std::errc() || end != v.data() + v.size() || !(o.timeoutS > 0) || o.timeoutS > 3600) {
        error = "--timeout wants seconds (more than 0, at most 3600), not '" + std::string(v) + "'";
        return false;
      }
    } else if (a == "--retries") {
      if (!value(v))
        return false;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), o.retries);
      if (ec != std::errc() || end != v.data() + v.size() || o.retries < 0 || o.retries > 100) {
        error = "--retries wants a count from 0 to 100, not '" + std::string(v) + "'";
        return false;
      }
    } else if (a == "--pace") {
      if (!value(v))
        return false;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), o.paceMs);
      if (ec != std::errc() || end != v.data() + v.size() || o.paceMs < 0 || o.paceMs > 60000) {
        error = "--pace wants milliseconds from 0 to 60000, not '" + std::string(v) + "'";
        return false;
      }
    } else if (!a.empty() && a[0] == '-') {
      error = "unknown option '" + std::string(a) + "'";
      return false;
    } else if (!o.image) {
      o.image = argv[i];
    } else {
      error = "more than one image given";
      return false;
    }
  }
  if (!o.image) {
    error = "no image given";
    return false;
  }
  return true;
}

// Connects `c` under `account` and subscribes `topics`; false with `error` set on any failure.
bool Open(Connection& c, const std::string& account, std::initializer_list<const char*> topics,
          Clock::duration timeout, std::string& error) {
  using OpenResult = tools::BusSession::OpenResult;
  using SubscribeResult = tools::BusSession::SubscribeResult;
  switch (c.session.Open(account, timeout)) {
    case OpenResult::kConnected:
      break;
    case OpenResult::kNoAccount:
      error = "no local account named '" + account + "'";
      return false;
    case OpenResult::kNoLogin:
      error = "cannot build the login of account '" + account +
              "': the bus secret is not readable here (run on the device or with devbox exec)";
      return false;
    case OpenResult::kNoClient:
      error = "cannot create the MQTT client";
      return false;
    case OpenResult::kNoAnswer:
      error = "no answer from the broker on localhost:1883 within the time-out";
      return false;
    case OpenResult::kFailed: {
      std::lock_guard<std::mutex> g(c.session.Mutex());
      error = "connection to localhost:1883 as '" + account + "' failed: " +
              platform::MqttFailureText(c.session.Failure().value_or(platform::kMqttFailureNoConnection));
      return false;
    }
  }
  switch (c.session.Subscribe(topics, timeout)) {
    case SubscribeResult::kConfirmed:
      return true;
    case SubscribeResult::kNotSent:
      error = "cannot subscribe";
      return false;
    case SubscribeResult::kNotConfirmed:
      error = "the broker did not confirm the subscription";
      return false;
  }
  return false;
}

// Drops the client of `c` and connects again until `timeout` has passed; the messages already received stay.
bool Reopen(Connection& c, const std::string& account, std::initializer_list<const char*> topics,
            Clock::duration timeout, std::string& error) {
  const auto deadline = Clock::now() + timeout;
  do {
    c.session.Close();
    if (Open(c, account, topics, std::chrono::seconds(2), error))
      return true;
    usleep(250 * 1000);
  } while (Clock::now() < deadline);
  return false;
}

class Progress {
 public:
  // Ends a progress bar line before another message is printed.
  void Break() {
    if (tty_ && drawn_ && !quiet_)
      std::printf("\n");
    drawn_ = false;
  }

  Progress(bool quiet, size_t total) : quiet_(quiet), tty_(isatty(STDOUT_FILENO) == 1), total_(total) {}

  void Update(size_t done) {
    if (quiet_)
      return;
    double s = std::chrono::duration<double>(Clock::now() - start_).count();
    double rate = s > 0 ? static_cast<double>(done * fwimage::kBlockSize) / s / (1024 * 1024) : 0;
    double eta = done > 0 ? s * static_cast<double>(total_ - done) / static_cast<double>(done) : 0;
    if (tty_) {
      constexpr int kWidth = 40;
      int filled = static_cast<int>(kWidth * done / total_);
      std::printf("\r[%.*s%*s] %3zu%% %3zu/%zu blocks %7.2f MiB/s ETA %5.1f s", filled,
                  "########################################", kWidth - filled, "", 100 * done / total_, done,
                  total_, rate, eta);
      drawn_ = done != total_;
      if (done == total_)
        std::printf("\n");
      std::fflush(stdout);
    } else {
      size_t decile = 10 * done / total_;
      if (decile > lastDecile_) {
        lastDecile_ = decile;
        std::printf("fwpush: %3zu%% (%zu/%zu blocks) %.2f MiB/s\n", 10 * decile, done, total_, rate);
        std::fflush(stdout);
      }
    }
  }

 private:
  bool quiet_, tty_;
  size_t total_;
  size_t lastDecile_ = 0;
  bool drawn_ = false;
  Clock::time_point start_ = Clock::now();
};

uint32_t ReplyValue(const std::vector<uint8_t>& r) {
  return static_cast<uint32_t>(r[0]) | static_cast<uint32_t>(r[1]) << 8 | static_cast<uint32_t>(r[2]) << 16 |
         static_cast<uint32_t>(r[3]) << 24;
}

int Run(const Options& o) {
  std::vector<uint8_t> image;
  {
    std::ifstream in(o.image, std::ios::binary);
    if (!in)
      return Fail(kExitTrouble, std::string("cannot open ") + o.image + ": " + std::strerror(errno));
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (image.size() > fwimage::kPartitionSize) {
    return Fail(kExitTrouble, std::string(o.image) + " holds " + std::to_string(image.size()) +
                                  " bytes, more than the partition's " +
                                  std::to_string(fwimage::kPartitionSize));
  }
  if (image.size() < fwimage::kHeaderSize)
    return Fail(kExitTrouble, std::string(o.image) + " is too short");
  image.resize(fwimage::kPartitionSize, 0xFF);  // a shorter image ends in erased flash

  const auto timeout = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.timeoutS));
  std::string error;
  Connection sender, watcher;
  bool watching = o.versionsAccount != "none";
  if (!Open(sender, o.account, {kReplyTopic, kStatusTopic}, timeout, error)) {
    sender.session.Close();
    return Fail(kExitTrouble, error);
  }
  if (watching && !Open(watcher, o.versionsAccount, {kVersionsTopic}, timeout, error)) {
    std::fprintf(stderr, "fwpush: downgrade versions will not be shown: %s\n", error.c_str());
    watcher.session.Close();
    watching = false;
  }
  Progress progress(o.quiet, fwimage::kBlockCount);
  auto finish = [&](int code) {
    sender.session.Close();
    if (watching)
      watcher.session.Close();
    return code;
  };
  auto failWith = [&](int code, const std::string& message) {
    progress.Break();
    return finish(Fail(code, message));
  };
  // Every chunk and its CRC-32 are ready before the first is sent: nothing but waiting between a reply and
  // the next chunk.
  std::vector<uint8_t> chunks(fwimage::kBlockCount * kChunkSize);
  std::vector<uint32_t> crcs(fwimage::kBlockCount);
  for (size_t block = 0; block < fwimage::kBlockCount; ++block) {
    uint8_t* chunk = chunks.data() + block * kChunkSize;
    const uint8_t* data = image.data() + block * fwimage::kBlockSize;
    chunk[0] = block + 1 == fwimage::kBlockCount ? kLastChunkFlag : 0;
    chunk[1] = static_cast<uint8_t>(block);
    chunk[2] = static_cast<uint8_t>(block >> 8);
    chunk[3] = static_cast<uint8_t>(block >> 16);
    const uint32_t length = fwimage::kBlockSize;
    for (int k = 0; k < 4; ++k)
      chunk[4 + k] = static_cast<uint8_t>(length >> (8 * k));
    std::memcpy(chunk + kChunkHeaderSize, data, fwimage::kBlockSize);
    crcs[block] = crc32(0, data, fwimage::kBlockSize);
  }
  uint32_t previousCrc = 0;
  bool havePrevious = false;
  const auto started = Clock::now();
  std::optional<std::string> finalStatus;
  for (size_t block = 0; block < fwimage::kBlockCount && !finalStatus; ++block) {
    const bool last = block + 1 == fwimage::kBlockCount;
    const uint8_t* chunk = chunks.data() + block * kChunkSize;
    const uint32_t expected = crcs[block];

    bool answered = false;
    bool lost = false;  // the last attempt ended with the connection, not with the time-out
    for (int attempt = 0; attempt <= o.retries && !answered && !finalStatus; ++attempt) {
      if (attempt > 0 && lost) {
        std::fprintf(stderr, "fwpush: sending block %zu again on the new connection\n", block);
      } else if (attempt > 0) {
        progress.Break();
        std::fprintf(stderr, "fwpush: no %s for block %zu within %g s; sending it again\n",
                     last ? "status" : "reply", block, o.timeoutS);
      }
      lost = false;
      if (!platform::MqttPublishRaw(sender.session.Descriptor(), 0, 0, kChunkTopic, chunk,
                                    static_cast<int32_t>(kChunkSize))) {
        return failWith(kExitTrouble, "cannot publish block " + std::to_string(block));
      }
      std::unique_lock<std::mutex> g(sender.session.Mutex());
      const auto deadline = Clock::now() + timeout;
      while (!answered && !finalStatus) {
        if (sender.session.Failure()) {
          const std::string why = std::string("the broker connection ended: ") +
                                  platform::MqttFailureText(*sender.session.Failure());
          g.unlock();  // the session closes only without its mutex
          if (attempt >= o.retries)
            return failWith(kExitTrouble, why);
          progress.Break();
          std::fprintf(stderr, "fwpush: %s; connecting again\n", why.c_str());
          if (!Reopen(sender, o.account, {kReplyTopic, kStatusTopic}, timeout, error))
            return failWith(kExitTrouble, why + "; no new connection: " + error);
          g.lock();
          lost = true;
          break;
        }
        // An error on the status topic ends the transfer at once (a block may be refused, or fail to be
        // written after its reply went out); the last block is answered only there.
        while (!sender.inbox.statuses.empty()) {
          std::string s = sender.inbox.statuses.front();
          sender.inbox.statuses.pop_front();
          if (last || s.rfind("Error: ", 0) == 0) {
            finalStatus = s;
          } else {
            progress.Break();
            std::fprintf(stderr, "fwpush: ignoring status '%s' during the transfer\n", s.c_str());
          }
        }
        if (finalStatus)
          break;
        while (!last && !sender.inbox.replies.empty()) {
          std::vector<uint8_t> r = std::move(sender.inbox.replies.front());
          sender.inbox.replies.pop_front();
          if (r.size() != 4) {
            g.unlock();
            return failWith(kExitUpdateFailed, "block " + std::to_string(block) + ": reply of " +
                                                   std::to_string(r.size()) + " bytes, not 4");
          }
          uint32_t got = ReplyValue(r);
          if (got == expected) {
            answered = true;
            break;
          }
          // A late second reply to the previous block (after a resend) is not this block's answer.
          if (havePrevious && got == previousCrc)
            continue;
          char text[160];
          std::snprintf(text, sizeof text,
                        "block %zu: CRC-32 reply 0x%08X does not match the sent data's 0x%08X", block, got,
                        expected);
          g.unlock();
          return failWith(kExitUpdateFailed, text);
        }
        if (answered)
          break;
        if (sender.session.Changed().wait_until(g, deadline) == std::cv_status::timeout &&
            sender.inbox.replies.empty() && sender.inbox.statuses.empty()) {
          break;
        }
      }
    }
    if (finalStatus)
      break;
    if (!answered) {
      progress.Break();
      char text[160];
      std::snprintf(text, sizeof text, "no %s for block %zu after %d retries (time-out %g s)",
                    last ? "status" : "reply", block, o.retries, o.timeoutS);
      return failWith(kExitTrouble, text);
    }
    previousCrc = expected;
    havePrevious = true;
    progress.Update(block + 1);
    if (o.paceMs > 0)
      usleep(static_cast<useconds_t>(o.paceMs) * 1000);
  }
  if (!finalStatus)
    return failWith(kExitTrouble, "no status after the last block");
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (finalStatus->rfind("Error: ", 0) != 0)
    progress.Update(fwimage::kBlockCount);
  std::printf("fwpush: transfer took %.3f s\n", seconds);
  if (*finalStatus == "Restart" && watching) {
    // The versions come just before "Restart", on the other connection.
    std::unique_lock<std::mutex> g(watcher.session.Mutex());
    watcher.session.Changed().wait_for(g, std::chrono::seconds(5),
                                       [&] { return watcher.inbox.versions.has_value(); });
  }
  if (watching) {
    std::lock_guard<std::mutex> g(watcher.session.Mutex());
    if (watcher.inbox.versions)
      std::printf("downgrade versions: %s\n", watcher.inbox.versions->c_str());
  }
  std::printf("status: %s\n", finalStatus->c_str());
  std::fflush(stdout);
  const bool ok = *finalStatus == "Success" || *finalStatus == "Restart";
  return finish(ok ? kExitOk : kExitUpdateFailed);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string error;
  if (!ParseArgs(argc, argv, o, error)) {
    std::fprintf(stderr, "fwpush: %s\n", error.c_str());
    return Usage();
  }
  return Run(o);
}
