#include "log/remote_syslog.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log/log.h"
#include "platform/device_data.h"

namespace logging {

namespace {

// The process-wide instance. `Log` reads it without taking instanceLock: it announces itself in logReaders,
// and StopRemoteSyslog unpublishes the instance and waits for the readers that may have seen it before
// destroying it. Log calls are short (a format and one queue append), so that wait is short too.
// instanceLock is the first lock of the order written in remote_syslog.h.
util::Mutex instanceLock;
std::atomic<RemoteSyslog*> instance{nullptr};
std::atomic<int> logReaders{0};
bool instanceOwned GUARDED_BY(instanceLock) = false;

constexpr uint16_t kGateComplete = 0x100;

int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepMs(int ms) {
  timespec left{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void WaitForLogReaders() {
  while (logReaders.load() != 0)
    sched_yield();
}

}  // namespace

// ---- process-wide operations ----

void StartRemoteSyslog(const char* server, const char* protocol, const uint8_t* level) {
  util::MutexLock hold(instanceLock);
  if (instance.load() != nullptr)
    return;
  instance.store(new RemoteSyslog(server, protocol, level, RemoteSyslog::Options{}));
  instanceOwned = true;
}

void SetRemoteSyslogSource(const char* identity, const uint8_t* mac) {
  util::MutexLock hold(instanceLock);
  if (RemoteSyslog* p = instance.load())
    p->SetSource(identity, mac);
}

void ReconfigureRemoteSyslog(const char* server, const char* protocol, const uint8_t* level) {
  util::MutexLock hold(instanceLock);
  if (RemoteSyslog* p = instance.load())
    p->Configure(server, protocol, level);
}

void StopRemoteSyslog() {
  util::MutexLock hold(instanceLock);
  RemoteSyslog* p = instance.exchange(nullptr);
  if (p == nullptr)
    return;
  WaitForLogReaders();
  if (instanceOwned)
    delete p;
  instanceOwned = false;
}

RemoteSyslog* ExchangeInstanceForTesting(RemoteSyslog* next) {
  util::MutexLock hold(instanceLock);
  RemoteSyslog* previous = instance.exchange(next);
  WaitForLogReaders();
  instanceOwned = false;
  return previous;
}

// ---- construction and configuration ----

RemoteSyslog::RemoteSyslog(const char* server, const char* protocol, const uint8_t* level, Options options)
    : options_(options) {
  (void)applier_.Start("syslog-config", &RemoteSyslog::ApplierMain, this);
  Configure(server, protocol, level);
}

RemoteSyslog::~RemoteSyslog() {
  {
    util::MutexLock hold(pendingLock_);
    applierStop_ = true;
    pending_.clear();  // configurations not yet applied never run against a destroyed instance
  }
  pendingCv_.NotifyAll();
  applier_.Join();
  util::MutexLock hold(configLock_);
  gate_.store(0);
  StopWorker();
}

void RemoteSyslog::Configure(const char* server, const char* protocol, const uint8_t* level) {
  Config config{server ? server : "", protocol ? protocol : "", level ? *level : uint8_t{0}};
  {
    util::MutexLock hold(pendingLock_);
    if (applierStop_)
      return;
    lastGiven_ = config;
    pending_.push_back(std::move(config));
  }
  pendingCv_.NotifyAll();
}

void RemoteSyslog::SetSource(const char* identity, const uint8_t* mac) {
  bool fits = false;
  const std::string name = BuildSourceName(identity, mac, &fits);
  if (!fits)
    return;
  {
    util::MutexLock hold(configLock_);
    gate_.store(0);
    StopWorker();  // the worker has its own copy of the source name
    sourceName_ = name;
  }
  // The last values given are judged again with the source name in place.
  util::MutexLock hold(pendingLock_);
  if (applierStop_)
    return;
  pending_.push_back(lastGiven_);
  pendingCv_.NotifyAll();
}

void RemoteSyslog::WaitConfigured() {
  util::MutexLock hold(pendingLock_);
  pendingCv_.Wait(
      hold, [this]() REQUIRES(pendingLock_) { return (pending_.empty() && !applying_) || applierStop_; });
}

void RemoteSyslog::ApplierMain(void* self) {
  static_cast<RemoteSyslog*>(self)->ApplierLoop();
}

void RemoteSyslog::ApplierLoop() {
  util::MutexLock hold(pendingLock_);
  for (;;) {
    pendingCv_.Wait(hold, [this]() REQUIRES(pendingLock_) { return applierStop_ || !pending_.empty(); });
    if (applierStop_)
      return;
    Config config = std::move(pending_.front());
    pending_.pop_front();
    applying_ = true;
    hold.Unlock();
    ApplyConfiguration(config);
    hold.Lock();
    applying_ = false;
    pendingCv_.NotifyAll();
  }
}

bool RemoteSyslog::ParsePort(const std::string& text, int32_t* port) {
  // Decimal the way stoi reads it: leading white space and a sign, digits, anything after them ignored.
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
    return false;
  *port = static_cast<int32_t>(value);
  return true;
}

void RemoteSyslog::ApplyConfiguration(const Config& config) {
  util::MutexLock hold(configLock_);
  gate_.store(0);
  StopWorker();
  server_ = config.server;
  protocol_ = config.protocol;
  port_ = -1;
  maxLevel_ = config.level;
  const size_t colon = server_.find(':');
  if (colon != std::string::npos) {
    int32_t port = -1;
    if (ParsePort(server_.substr(colon + 1), &port)) {
      port_ = port;
      server_.resize(colon);
    }
  }
  if (Complete() && !worker_.Started()) {
    stopRequested_.store(false);
    endpoint_ = Endpoint{server_, protocol_ == "udp", port_, sourceName_};
    (void)worker_.Start("syslog-worker", &RemoteSyslog::WorkerMain, this);
  }
  PublishGate();
}

bool RemoteSyslog::Complete() const {
  return (protocol_ == "udp" || protocol_ == "tcp") && port_ != -1 && !server_.empty() &&
         !sourceName_.empty() && maxLevel_ <= 7;
}

void RemoteSyslog::PublishGate() {
  gate_.store(static_cast<uint16_t>((Complete() && worker_.Started() ? kGateComplete : 0) | maxLevel_));
}

bool RemoteSyslog::WouldForward(int level, uint32_t* ticket) const {
  // The generation is read before the gate: a gate still showing the old configuration then comes with the
  // old generation, and Enqueue drops the line once the worker has been stopped for the new one.
  *ticket = generation_.load();
  const uint16_t gate = gate_.load(std::memory_order_acquire);
  return level >= 0 && (gate & kGateComplete) != 0 && level <= (gate & 0xFF);
}

void RemoteSyslog::StopWorker() {
  {
    util::MutexLock hold(queueLock_);
    stopRequested_.store(true);
    generation_.fetch_add(1);
    queue_.clear();
  }
  worker_.Join();  // nothing when no worker runs
}

void RemoteSyslog::Enqueue(int32_t level, std::string text) {
  util::MutexLock hold(queueLock_);
  if (queue_.size() < kQueueLimit)
    queue_.push_back(LogEntry{level, std::move(text)});
}

void RemoteSyslog::Enqueue(int32_t level, std::string text, uint32_t ticket) {
  util::MutexLock hold(queueLock_);
  if (generation_.load() == ticket && queue_.size() < kQueueLimit)
    queue_.push_back(LogEntry{level, std::move(text)});
}

size_t RemoteSyslog::queued() const {
  util::MutexLock hold(queueLock_);
  return queue_.size();
}

std::string RemoteSyslog::server() const {
  util::MutexLock hold(configLock_);
  return server_;
}

std::string RemoteSyslog::protocol() const {
  util::MutexLock hold(configLock_);
  return protocol_;
}

int32_t RemoteSyslog::port() const {
  util::MutexLock hold(configLock_);
  return port_;
}

std::string RemoteSyslog::source_name() const {
  util::MutexLock hold(configLock_);
  return sourceName_;
}

std::string RemoteSyslog::BuildSourceName(const char* identity, const uint8_t* mac, bool* fits) {
  static const uint8_t kZeroMac[6] = {};
  const uint8_t* m = mac ? mac : kZeroMac;
  const std::string id(identity ? identity : "", identity ? strnlen(identity, 31) : 0);
  char buffer[256] = {};
  const int n =
      std::snprintf(buffer, sizeof buffer, "%s_%s_%.2X%.2X%.2X%.2X%.2X%.2X [%s]", platform::kModelName,
                    id.c_str(), m[0], m[1], m[2], m[3], m[4], m[5], "Updater");
  *fits = n >= 0 && n < 256;
  return buffer;
}

// ---- the worker ----

void RemoteSyslog::WorkerMain(void* self) {
  static_cast<RemoteSyslog*>(self)->Run();
}

void RemoteSyslog::Run() {
  int fd = -1;
  char address[32] = {};
  int64_t lastTaken = MonotonicNs();
  const int64_t idleNs = static_cast<int64_t>(options_.idleCloseMs) * 1000000 - 1;
  for (;;) {
    if (stopRequested_.load()) {
      if (fd >= 0)
        close(fd);
      return;
    }
    LogEntry entry;
    bool taken = false;
    {
      util::MutexLock hold(queueLock_);
      if (!queue_.empty()) {
        lastTaken = MonotonicNs();
        entry = std::move(queue_.front());
        queue_.pop_front();
        taken = true;
      }
    }
    if (!taken) {
      if (fd >= 0 && MonotonicNs() - lastTaken > idleNs) {
        close(fd);
        fd = -1;
      }
      SleepMs(20);
      sched_yield();
      continue;
    }
    if (fd < 0) {
      if (!Connect(&fd))
        continue;  // the entry is dropped; the next one tries again
      ReadInterfaceAddress(address, sizeof address);
    }
    if (!SendLine(fd, entry, address)) {
      close(fd);
      fd = -1;
    }
  }
}

bool RemoteSyslog::Connect(int* out) {
  const bool udp = endpoint_.udp;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = udp ? SOCK_DGRAM : SOCK_STREAM;
  hints.ai_protocol = udp ? IPPROTO_UDP : IPPROTO_TCP;
  char service[16];
  std::snprintf(service, sizeof service, "%d", static_cast<int>(static_cast<uint16_t>(endpoint_.port)));
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(endpoint_.server.c_str(), service, &hints, &list);
  if (rc != 0) {
    std::printf("1.connect to %s failed: %s\n", endpoint_.server.c_str(), gai_strerror(rc));
    std::fflush(stdout);
    return false;
  }
  int fd = -1;
  int lastError = 0;
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    const int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0)
      break;
    const timeval timeout{10, 0};
    // A socket whose send time-out cannot be set is treated as a failed address: it could block a send.
    if (setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0 ||
        connect(s, a->ai_addr, a->ai_addrlen) != 0) {
      lastError = errno;
      close(s);
      continue;
    }
    fd = s;
    break;
  }
  freeaddrinfo(list);
  if (fd < 0) {
    std::printf("2.connect to %s failed: %s\n", endpoint_.server.c_str(), std::strerror(lastError));
    std::fflush(stdout);
    return false;
  }
  *out = fd;
  return true;
}

void RemoteSyslog::ReadInterfaceAddress(char* address, size_t size) {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0)
    return;
  ifreq request{};
  std::strncpy(request.ifr_name, options_.interfaceName, IFNAMSIZ - 1);
  if (ioctl(s, SIOCGIFADDR, &request) == 0) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&request.ifr_addr);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    std::snprintf(address, size, "%s", text);
  }
  close(s);
}

std::string RemoteSyslog::FormatTimestamp(time_t when) {
  tm local{};
  localtime_r(&when, &local);
  char buffer[80] = {};
  size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S%z", &local);
  if (n <= 2)
    return std::string(buffer, n);
  // +0300 is written +03:00.
  return std::string(buffer, n - 2) + ":" + std::string(buffer + n - 2, 2);
}

std::string RemoteSyslog::FormatLine(int32_t level, const std::string& timestamp, const char* address,
                                     const std::string& source, const std::string& text) {
  const char* suffix = (!text.empty() && text.back() == '\n') ? "" : "\n";
  const int pri = (level & 0xBF) | 0x40;
  char line[512] = {};
  std::snprintf(line, sizeof line, "<%d>%s %s %s: %s%s", pri, timestamp.c_str(), address, source.c_str(),
                text.c_str(), suffix);
  return line;
}

bool RemoteSyslog::SendLine(int fd, const LogEntry& entry, const char* address) {
  if (entry.text.empty() || fd < 0)
    return false;
  const time_t now = options_.clock ? options_.clock() : time(nullptr);
  const std::string line =
      FormatLine(entry.level, FormatTimestamp(now), address, endpoint_.sourceName, entry.text);
  size_t sent = 0;
  while (sent < line.size()) {
    // MSG_NOSIGNAL: a server that closed the connection must not end the process with SIGPIPE.
    const ssize_t n = send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      LOG_W_LOCAL("RemoteSyslog: error: %s", std::strerror(errno));
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

// ---- the remote half of every log statement ----

void Log(int level, const char* format, ...) {
  logReaders.fetch_add(1);
  RemoteSyslog* p = instance.load();
  uint32_t ticket = 0;
  if (p != nullptr && p->WouldForward(level, &ticket)) {
    char buffer[512] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    p->Enqueue(level, std::string(buffer), ticket);
  }
  logReaders.fetch_sub(1);
}

}  // namespace logging
