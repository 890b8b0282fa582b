// fwpush: sends a firmware image to the updater over the local bus, as the panel API process does.
//
// The image (a file, or standard input for "-") is streamed: one 64 KiB block is read, sent as a 65544-byte
// chunk and answered before the next is read, so the memory used is one chunk whatever the image's size.
// Connects to the broker on localhost:1883 with the account's own credential (from the device's credential
// folder, so it runs on the device or inside a devbox), subscribes the reply and status topics, then sends blocks 0
// to 226, each answered by its CRC-32 (checked against its own); the last carries the last-chunk flag and is
// answered by the status. A block whose reply does not come within the time-out is sent again, up to
// --retries times (blocks are idempotent); a lost broker connection counts as an unanswered attempt, and
// fwpush connects again (for up to the time-out, every 250 ms), subscribes again and resends the block in
// hand. The downgrade versions published before "Restart" are read through a second connection under
// --versions-as (the sender's own account may not read "migration/#"). --json turns the output into one
// JSON object per event for programs that drive fwpush; kHelp below is the reference for options, events
// and exit statuses.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mqtt_client.h"
#include "platform/mqtt_credentials.h"
#include "tools/common/bus_session.h"
#include "tools/common/command_line.h"
#include "tools/common/json_line.h"
#include "tools/fwimage/fw_image.h"
#include "util/crc32.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kExitSuccess = 0;
constexpr int kExitUpdateFailed = 1;
constexpr int kExitUsage = tools::CommandLine::kExitUsage;
constexpr int kExitTransport = 3;
constexpr int kExitRestart = 4;

constexpr char kHelp[] =
    "Usage: fwpush [OPTION]... IMAGE\n"
    "Send a firmware image to the updater over the local bus, block by block, as the panel API process "
    "does.\n"
    "\n"
    "IMAGE is a file, or - for standard input; it is read one 64 KiB block at a time. An image is the whole\n"
    "partition (@SIZE@ bytes): a shorter file is refused before anything is sent, and a stream that ends\n"
    "early is refused at its end, before the last block is sent, so nothing is finalised (a cut download\n"
    "never looks like a bad image); with --pad either ends in erased flash (0xFF) instead. A longer image\n"
    "is refused before its last block is sent. Each block is answered by its CRC-32, checked against the\n"
    "sent data's; the last block by the status. An unanswered block is sent again; a lost broker\n"
    "connection is made again.\n"
    "\n"
    "Options:\n"
    "      --as ACCOUNT           send under this local account (default: PanelApi)\n"
    "      --versions-as ACCOUNT  read the downgrade versions under this account, or none (default: "
    "PanelApp)\n"
    "      --timeout S            seconds to wait for each reply and for the status, at most 3600 (default: "
    "30)\n"
    "      --retries N            resends of an unanswered block, 0 to 100 (default: 3)\n"
    "      --pace MS              wait MS milliseconds after each reply, 0 to 60000 (default: 0)\n"
    "      --json                 one JSON object per event on standard output instead of text (default: "
    "off)\n"
    "      --pad                  send a shorter image with erased flash (0xFF) after its end (default: "
    "refused)\n"
    "  -q, --quiet                no progress lines (default: progress)\n"
    "  -h, --help                 print this help and exit\n"
    "      --version              print the version and exit\n"
    "\n"
    "Events with --json, one JSON object per line:\n"
    "  {\"event\":\"block\",\"index\":N,\"crc\":C}\n"
    "                   block N was answered with its CRC-32, C (a number)\n"
    "  {\"event\":\"retry\",\"index\":N,\"attempt\":K,\"reason\":\"timeout\" or \"reconnect\"}\n"
    "                   block N is sent again\n"
    "  {\"event\":\"versions\",\"text\":T}\n"
    "                   the downgrade versions (T, a JSON text), published before \"Restart\"\n"
    "  {\"event\":\"short\",\"bytes\":N,\"partition\":P}\n"
    "                   the image ended after N bytes, short of the partition's P: refused (no --pad)\n"
    "  {\"event\":\"status\",\"text\":T}\n"
    "                   the status that ended the transfer\n"
    "  {\"event\":\"outcome\",\"result\":R,\"exit\":E,\"seconds\":S,\"message\":M}\n"
    "                   always the last line: R is success, restart, failed, usage or transport,\n"
    "                   E the exit status, M why the update did not succeed (empty after \"Success\" and "
    "\"Restart\")\n"
    "\n"
    "The lines have no blanks outside the texts; in texts every character beyond printable ASCII is\n"
    "written \\uXXXX, and bytes that are not UTF-8 become U+FFFD.\n"
    "\n"
    "Exit status:\n"
    "  0  the update ended with \"Success\"\n"
    "  1  the update failed: an \"Error: ...\" status, or a CRC-32 reply that does not match\n"
    "  2  wrong usage, an unreadable image, one larger or (without --pad) shorter than the partition, or an\n"
    "     unknown account\n"
    "  3  bus trouble: no login here, no broker, a lost connection, no reply or status in time\n"
    "  4  the update ended with \"Restart\": verified, and the panel must restart to bring its data down\n";

// The help with the partition size filled in from the image geometry.
std::string HelpText() {
  std::string help = kHelp;
  help.replace(help.find("@SIZE@"), 6, std::to_string(fwimage::kPartitionSize));
  return help;
}

const std::string kHelpText = HelpText();
const tools::CommandLine kCli("fwpush", kHelpText.c_str());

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
  bool json = false;
  bool pad = false;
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

enum OptionId {
  kOptAs = tools::CommandLine::kLongOnly,
  kOptVersionsAs,
  kOptTimeout,
  kOptRetries,
  kOptPace,
  kOptJson,
  kOptPad
};

// The whole text must be the number, within [low, high].
template <typename T>
bool InRange(const char* text, T low, T high, T& out) {
  const char* end = text + std::strlen(text);
  auto [at, ec] = std::from_chars(text, end, out);
  return ec == std::errc() && at == end && at != text && out >= low && out <= high;
}

// Parses the command line into `o`; none to go on, or the exit status to end with.
std::optional<int> ParseArgs(int argc, char** argv, Options& o) {
  auto take = [&o](int id, const char* v, std::string& error) {
    switch (id) {
      case 'q':
        o.quiet = true;
        return true;
      case kOptJson:
        o.json = true;
        return true;
      case kOptPad:
        o.pad = true;
        return true;
      case kOptAs:
        o.account = v;
        return true;
      case kOptVersionsAs:
        o.versionsAccount = v;
        return true;
      case kOptTimeout:
        if (!InRange(v, 0.0, 3600.0, o.timeoutS) || !(o.timeoutS > 0)) {
          error = "--timeout wants seconds (more than 0, at most 3600), not '" + std::string(v) + "'";
          return false;
        }
        return true;
      case kOptRetries:
        if (!InRange(v, 0, 100, o.retries)) {
          error = "--retries wants a count from 0 to 100, not '" + std::string(v) + "'";
          return false;
        }
        return true;
      case kOptPace:
        if (!InRange(v, 0, 60000, o.paceMs)) {
          error = "--pace wants milliseconds from 0 to 60000, not '" + std::string(v) + "'";
          return false;
        }
        return true;
    }
    return false;
  };
  std::vector<char*> words;
  if (auto done = kCli.Parse(argc, argv,
                             {{"as", true, kOptAs},
                              {"versions-as", true, kOptVersionsAs},
                              {"timeout", true, kOptTimeout},
                              {"retries", true, kOptRetries},
                              {"pace", true, kOptPace},
                              {"json", false, kOptJson},
                              {"pad", false, kOptPad},
                              {"quiet", false, 'q'}},
                             take, words)) {
    return done;
  }
  if (words.empty())
    return kCli.UsageError("no image given");
  if (words.size() > 1)
    return kCli.UsageError("more than one image given");
  o.image = words[0];
  return std::nullopt;
}

// The image, read one block at a time from a file or standard input ("-").
class ImageReader {
 public:
  ImageReader() = default;
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;
  ~ImageReader() {
    if (fd_ > 0)
      close(fd_);
  }

  // Opens `path`; a regular file larger than the partition is refused here, before anything is sent. The
  // size of a regular file is kept (FileSize).
  bool Open(const char* path, std::string& error) {
    name_ = std::strcmp(path, "-") == 0 ? "standard input" : path;
    fd_ = std::strcmp(path, "-") == 0 ? STDIN_FILENO : open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      error = std::string("cannot open ") + path + ": " + std::strerror(errno);
      return false;
    }
    struct stat st;
    if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
      fileSize_ = static_cast<uint64_t>(st.st_size);
    if (fileSize_ && *fileSize_ > fwimage::kPartitionSize) {
      error = TooLarge(std::to_string(*fileSize_));
      return false;
    }
    return true;
  }

  // The size of a regular file (none for a stream).
  std::optional<uint64_t> FileSize() const { return fileSize_; }
  // The bytes read from the image so far.
  uint64_t BytesRead() const { return bytesRead_; }
  // "standard input ended after N bytes" / "FILE holds N bytes", short of the partition.
  std::string ShortText(uint64_t bytes) const {
    return (fileSize_ ? name_ + " holds " : name_ + " ended after ") + std::to_string(bytes) +
           " bytes, less than the partition's " + std::to_string(fwimage::kPartitionSize) +
           ": a cut download? Nothing was finalised (--pad sends it with erased flash after its end)";
  }

  // Fills `data` (one block) with the next bytes of the image, 0xFF after its end; the count read from the
  // image, or -1 with `error` set.
  long ReadBlock(uint8_t* data, std::string& error) {
    size_t got = 0;
    while (got < fwimage::kBlockSize) {
      const ssize_t n = read(fd_, data + got, fwimage::kBlockSize - got);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0) {
        error = "cannot read " + name_ + ": " + std::strerror(errno);
        return -1;
      }
      if (n == 0)
        break;
      got += static_cast<size_t>(n);
    }
    std::memset(data + got, 0xFF, fwimage::kBlockSize - got);
    bytesRead_ += got;
    return static_cast<long>(got);
  }

  // True when the image goes on after the partition's last block (then `error` says so).
  bool GoesOn(std::string& error) {
    uint8_t byte;
    ssize_t n;
    while ((n = read(fd_, &byte, 1)) < 0 && errno == EINTR) {
    }
    if (n != 0) {
      error = n < 0 ? "cannot read " + name_ + ": " + std::strerror(errno) : TooLarge("more");
      return true;
    }
    return false;
  }

 private:
  std::string TooLarge(const std::string& size) const {
    return name_ + " holds " + size + " bytes, more than the partition's " +
           std::to_string(fwimage::kPartitionSize);
  }

  int fd_ = -1;
  std::string name_;
  std::optional<uint64_t> fileSize_;
  uint64_t bytesRead_ = 0;
};

// One JSON event line on standard output (with --json).
void Event(const tools::JsonLine& event) {
  std::printf("%s\n", event.Dump().c_str());
  std::fflush(stdout);
}

const char* ResultName(int code) {
  switch (code) {
    case kExitSuccess:
      return "success";
    case kExitRestart:
      return "restart";
    case kExitUpdateFailed:
      return "failed";
    case kExitUsage:
      return "usage";
  }
  return "transport";
}

// Connects `c` under `account` and subscribes `topics`; false with `error` and the exit status `code` set
// on any failure (an unknown account is wrong usage, everything else bus trouble).
bool Open(Connection& c, const std::string& account, std::initializer_list<const char*> topics,
          Clock::duration timeout, std::string& error, int& code) {
  code = kExitTransport;
  using OpenResult = tools::BusSession::OpenResult;
  using SubscribeResult = tools::BusSession::SubscribeResult;
  switch (c.session.Open(account, timeout)) {
    case OpenResult::kConnected:
      break;
    case OpenResult::kNoAccount:
      error = "no local account named '" + account + "'";
      code = kExitUsage;
      return false;
    case OpenResult::kNoLogin:
      error = "no login for account '" + account +
              "': " + platform::DescribeBusCredentialProblem(account.c_str()) +
              " (run on the device or with devbox exec)";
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
  int code = 0;
  do {
    c.session.Close();
    if (Open(c, account, topics, std::chrono::seconds(2), error, code))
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

// Fills the 8-byte chunk header in front of block `block`'s data.
void WriteChunkHeader(uint8_t* chunk, size_t block) {
  chunk[0] = block + 1 == fwimage::kBlockCount ? kLastChunkFlag : 0;
  chunk[1] = static_cast<uint8_t>(block);
  chunk[2] = static_cast<uint8_t>(block >> 8);
  chunk[3] = static_cast<uint8_t>(block >> 16);
  const uint32_t length = fwimage::kBlockSize;
  for (int k = 0; k < 4; ++k)
    chunk[4 + k] = static_cast<uint8_t>(length >> (8 * k));
}

int Run(const Options& o) {
  const auto started = Clock::now();
  Progress progress(o.quiet || o.json, fwimage::kBlockCount);
  Connection sender, watcher;
  bool watching = false;
  // Every way out: the connections closed, the message on standard error and, with --json, the outcome.
  // `wrongUsage` adds the pointer at --help, as for any other wrong usage.
  auto finish = [&](int code, const std::string& message, bool wrongUsage = false) {
    sender.session.Close();
    if (watching)
      watcher.session.Close();
    if (!message.empty()) {
      progress.Break();
      if (wrongUsage)
        kCli.UsageError(message);
      else
        kCli.Fail(code, message);
    }
    if (o.json) {
      const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
      Event(tools::JsonLine()
                .Text("event", "outcome")
                .Text("result", ResultName(code))
                .Number("exit", code)
                .Milli("seconds", seconds)
                .Text("message", message));
    }
    return code;
  };

  ImageReader image;
  std::string error;
  if (!image.Open(o.image, error))
    return finish(kExitUsage, error);
  // An image short of the partition: the event for programs, then the one line and exit status 2.
  auto refuseShort = [&](uint64_t bytes) {
    if (o.json) {
      Event(tools::JsonLine()
                .Text("event", "short")
                .Number("bytes", bytes)
                .Number("partition", fwimage::kPartitionSize));
    }
    return finish(kExitUsage, image.ShortText(bytes));
  };
  if (!o.pad && image.FileSize() && *image.FileSize() < fwimage::kPartitionSize)
    return refuseShort(*image.FileSize());  // before anything is sent

  const auto timeout = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.timeoutS));
  int code = 0;
  if (!Open(sender, o.account, {kReplyTopic, kStatusTopic}, timeout, error, code))
    return finish(code, error, code == kExitUsage);
  watching = o.versionsAccount != "none";
  if (watching && !Open(watcher, o.versionsAccount, {kVersionsTopic}, timeout, error, code)) {
    std::fprintf(stderr, "fwpush: downgrade versions will not be shown: %s\n", error.c_str());
    watcher.session.Close();
    watching = false;
  }
  // The one chunk in hand: read, sent and answered before the next block is read.
  std::vector<uint8_t> chunk(kChunkSize);
  uint32_t previousCrc = 0;
  bool havePrevious = false;
  std::optional<std::string> finalStatus;
  for (size_t block = 0; block < fwimage::kBlockCount && !finalStatus; ++block) {
    const bool last = block + 1 == fwimage::kBlockCount;
    uint8_t* data = chunk.data() + kChunkHeaderSize;
    const long got = image.ReadBlock(data, error);
    if (got < 0)
      return finish(kExitUsage, error);
    // A stream that ends early (or a file cut while it is read) is refused before this block goes out, so
    // the last chunk, which would finalise the update, is never sent.
    if (!o.pad && static_cast<size_t>(got) < fwimage::kBlockSize)
      return refuseShort(image.BytesRead());
    if (block == 0 && static_cast<size_t>(got) < fwimage::kHeaderSize)
      return finish(kExitUsage, std::string(o.image) + " is too short");
    if (last && image.GoesOn(error))
      return finish(kExitUsage, error);  // the last chunk would commit an image that is not the whole one
    WriteChunkHeader(chunk.data(), block);
    const uint32_t expected = crc32(0, data, fwimage::kBlockSize);

    bool answered = false;
    bool lost = false;  // the last attempt ended with the connection, not with the time-out
    for (int attempt = 0; attempt <= o.retries && !answered && !finalStatus; ++attempt) {
      if (attempt > 0) {
        if (o.json) {
          Event(tools::JsonLine()
                    .Text("event", "retry")
                    .Number("index", block)
                    .Number("attempt", attempt)
                    .Text("reason", lost ? "reconnect" : "timeout"));
        }
        progress.Break();
        if (lost) {
          std::fprintf(stderr, "fwpush: sending block %zu again on the new connection\n", block);
        } else {
          std::fprintf(stderr, "fwpush: no %s for block %zu within %g s; sending it again\n",
                       last ? "status" : "reply", block, o.timeoutS);
        }
      }
      lost = false;
      if (!platform::MqttPublishRaw(sender.session.Descriptor(), 0, 0, kChunkTopic, chunk.data(),
                                    static_cast<int32_t>(kChunkSize))) {
        return finish(kExitTransport, "cannot publish block " + std::to_string(block));
      }
      std::unique_lock<std::mutex> g(sender.session.Mutex());
      const auto deadline = Clock::now() + timeout;
      while (!answered && !finalStatus) {
        if (sender.session.Failure()) {
          const std::string why = std::string("the broker connection ended: ") +
                                  platform::MqttFailureText(*sender.session.Failure());
          g.unlock();  // the session closes only without its mutex
          if (attempt >= o.retries)
            return finish(kExitTransport, why);
          progress.Break();
          std::fprintf(stderr, "fwpush: %s; connecting again\n", why.c_str());
          if (!Reopen(sender, o.account, {kReplyTopic, kStatusTopic}, timeout, error))
            return finish(kExitTransport, why + "; no new connection: " + error);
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
            return finish(kExitUpdateFailed, "block " + std::to_string(block) + ": reply of " +
                                                 std::to_string(r.size()) + " bytes, not 4");
          }
          uint32_t got_crc = ReplyValue(r);
          if (got_crc == expected) {
            answered = true;
            break;
          }
          // A late second reply to the previous block (after a resend) is not this block's answer.
          if (havePrevious && got_crc == previousCrc)
            continue;
          char text[160];
          std::snprintf(text, sizeof text,
                        "block %zu: CRC-32 reply 0x%08X does not match the sent data's 0x%08X", block,
                        got_crc, expected);
          g.unlock();
          return finish(kExitUpdateFailed, text);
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
      char text[160];
      std::snprintf(text, sizeof text, "no %s for block %zu after %d retries (time-out %g s)",
                    last ? "status" : "reply", block, o.retries, o.timeoutS);
      return finish(kExitTransport, text);
    }
    if (o.json)
      Event(tools::JsonLine().Text("event", "block").Number("index", block).Number("crc", expected));
    previousCrc = expected;
    havePrevious = true;
    progress.Update(block + 1);
    if (o.paceMs > 0)
      usleep(static_cast<useconds_t>(o.paceMs) * 1000);
  }
  if (!finalStatus)
    return finish(kExitTransport, "no status after the last block");
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const bool failed = finalStatus->rfind("Error: ", 0) == 0;
  if (!failed)
    progress.Update(fwimage::kBlockCount);
  if (!o.json)
    std::printf("fwpush: transfer took %.3f s\n", seconds);
  if (*finalStatus == "Restart" && watching) {
    // The versions come just before "Restart", on the other connection.
    std::unique_lock<std::mutex> g(watcher.session.Mutex());
    watcher.session.Changed().wait_for(g, std::chrono::seconds(5),
                                       [&] { return watcher.inbox.versions.has_value(); });
  }
  if (watching) {
    std::lock_guard<std::mutex> g(watcher.session.Mutex());
    if (watcher.inbox.versions && o.json)
      Event(tools::JsonLine().Text("event", "versions").Text("text", *watcher.inbox.versions));
    else if (watcher.inbox.versions)
      std::printf("downgrade versions: %s\n", watcher.inbox.versions->c_str());
  }
  if (o.json)
    Event(tools::JsonLine().Text("event", "status").Text("text", *finalStatus));
  else
    std::printf("status: %s\n", finalStatus->c_str());
  std::fflush(stdout);
  if (*finalStatus == "Success")
    return finish(kExitSuccess, "");
  if (*finalStatus == "Restart")
    return finish(kExitRestart, "");
  return finish(kExitUpdateFailed, failed ? *finalStatus : "unknown status '" + *finalStatus + "'");
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (auto done = ParseArgs(argc, argv, o))
    return *done;
  return Run(o);
}
