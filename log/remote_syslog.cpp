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

// The process-wide instance. `Log` reads it without taking instance_lock: it announces itself in
// log_readers, and StopRemoteSyslog unpublishes the instance and waits for the readers that may have seen it
// before destroying it. Log calls are short (a format and one queue append), so that wait is short too.
std::mutex instance_lock;
std::atomic<RemoteSyslog*> instance{nullptr};
std::atomic<int> log_readers{0};
bool instance_owned = false;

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

void DestroyInstance(RemoteSyslog* p) {
  while (log_readers.load() != 0)
    sched_yield();
  delete p;
}

}  // namespace

// ---- process-wide operations ----

void StartRemoteSyslog(const char* server, const char* protocol, const uint8_t* level) {
  std::lock_guard<std::mutex> lock(instance_lock);
  if (instance.load() != nullptr)
    return;
  instance.store(new RemoteSyslog(server, protocol, level, RemoteSyslog::Options{}));
  instance_owned = true;
}

void SetRemoteSyslogSource(const char* identity, const uint8_t* mac) {
  std::lock_guard<std::mutex> lock(instance_lock);
  if (RemoteSyslog* p = instance.load())
    p->SetSource(identity, mac);
}

void ReconfigureRemoteSyslog(const char* server, const char* protocol, const uint8_t* level) {
  std::lock_guard<std::mutex> lock(instance_lock);
  if (RemoteSyslog* p = instance.load())
    p->Configure(server, protocol, level);
}

void StopRemoteSyslog() {
  std::lock_guard<std::mutex> lock(instance_lock);
  RemoteSyslog* p = instance.exchange(nullptr);
  if (p == nullptr)
    return;
  if (instance_owned) {
    DestroyInstance(p);
  } else {
    while (log_readers.load() != 0)
      sched_yield();
  }
  instance_owned = false;
}

RemoteSyslog* ExchangeInstanceForTest(RemoteSyslog* next) {
  std::lock_guard<std::mutex> lock(instance_lock);
  RemoteSyslog* previous = instance.exchange(next);
  while (log_readers.load() != 0)
    sched_yield();
  instance_owned = false;
  return previous;
}

// ---- construction and configuration ----

RemoteSyslog::RemoteSyslog(const char* server, const char* protocol, const uint8_t* level, Options options)
    : options_(options) {
  if (pthread_create(&applier_, nullptr, ApplierMain, this) == 0) {
    applier_running_ = true;
    pthread_setname_np(applier_, "syslog-config");
  }
  Configure(server, protocol, level);
}

RemoteSyslog::~RemoteSyslog() {
  {
    std::lock_guard<std::mutex> lock(pending_lock_);
    applier_stop_ = true;
    pending_.clear();  // configurations not yet applied never run against a destroyed instance
  }
  pending_cv_.notify_all();
  if (applier_running_)
    pthread_join(applier_, nullptr);
  std::lock_guard<std::mutex> lock(config_lock_);
  gate_.store(0);
  StopWorker();
}

void RemoteSyslog::Configure(const char* server, const char* protocol, const uint8_t* level) {
  Config config{server ? server : "", protocol ? protocol : "", level ? *level : uint8_t{0}};
  {
    std::lock_guard<std::mutex> lock(pending_lock_);
    if (applier_stop_)
      return;
    last_given_ = config;
    pending_.push_back(std::move(config));
  }
  pending_cv_.notify_all();
}

void RemoteSyslog::SetSource(const char* identity, const uint8_t* mac) {
  bool fits = false;
  const std::string name = BuildSourceName(identity, mac, &fits);
  if (!fits)
    return;
  {
    std::lock_guard<std::mutex> lock(config_lock_);
    gate_.store(0);
    StopWorker();  // the worker reads the source name without a lock
    source_name_ = name;
  }
  // The last values given are judged again with the source name in place.
  std::lock_guard<std::mutex> lock(pending_lock_);
  if (applier_stop_)
    return;
  pending_.push_back(last_given_);
  pending_cv_.notify_all();
}

void RemoteSyslog::WaitConfigured() {
  std::unique_lock<std::mutex> lock(pending_lock_);
  pending_cv_.wait(lock, [this] { return (pending_.empty() && !applying_) || applier_stop_; });
}

void* RemoteSyslog::ApplierMain(void* self) {
  static_cast<RemoteSyslog*>(self)->ApplierLoop();
  return nullptr;
}

void RemoteSyslog::ApplierLoop() {
  std::unique_lock<std::mutex> lock(pending_lock_);
  for (;;) {
    pending_cv_.wait(lock, [this] { return applier_stop_ || !pending_.empty(); });
    if (applier_stop_)
      return;
    Config config = std::move(pending_.front());
    pending_.pop_front();
    applying_ = true;
    lock.unlock();
    ApplyConfiguration(config);
    lock.lock();
    applying_ = false;
    pending_cv_.notify_all();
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
  std::lock_guard<std::mutex> lock(config_lock_);
  gate_.store(0);
  StopWorker();
  server_ = config.server;
  protocol_ = config.protocol;
  port_ = -1;
  max_level_ = config.level;
  const size_t colon = server_.find(':');
  if (colon != std::string::npos) {
    int32_t port = -1;
    if (ParsePort(server_.substr(colon + 1), &port)) {
      port_ = port;
      server_.resize(colon);
    }
  }
  if (Complete() && !worker_running_) {
    stop_requested_.store(false);
    if (pthread_create(&worker_, nullptr, WorkerMain, this) == 0) {
      worker_running_ = true;
      pthread_setname_np(worker_, "syslog-worker");
    }
  }
  PublishGate();
}

bool RemoteSyslog::Complete() const {
  return (protocol_ == "udp" || protocol_ == "tcp") && port_ != -1 && !server_.empty() &&
         !source_name_.empty() && max_level_ <= 7;
}

void RemoteSyslog::PublishGate() {
  gate_.store(static_cast<uint16_t>((Complete() && worker_running_ ? kGateComplete : 0) | max_level_));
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
    std::lock_guard<std::mutex> lock(queue_lock_);
    stop_requested_.store(true);
    generation_.fetch_add(1);
    queue_.clear();
  }
  if (worker_running_) {
    pthread_join(worker_, nullptr);
    worker_running_ = false;
  }
}

void RemoteSyslog::Enqueue(int32_t level, std::string text) {
  std::lock_guard<std::mutex> lock(queue_lock_);
  if (queue_.size() < kQueueLimit)
    queue_.push_back(LogEntry{level, std::move(text)});
}

void RemoteSyslog::Enqueue(int32_t level, std::string text, uint32_t ticket) {
  std::lock_guard<std::mutex> lock(queue_lock_);
  if (generation_.load() == ticket && queue_.size() < kQueueLimit)
    queue_.push_back(LogEntry{level, std::move(text)});
}

size_t RemoteSyslog::queued() const {
  std::lock_guard<std::mutex> lock(queue_lock_);
  return queue_.size();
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

void* RemoteSyslog::WorkerMain(void* self) {
  static_cast<RemoteSyslog*>(self)->Run();
  return nullptr;
}

void RemoteSyslog::Run() {
  int fd = -1;
  char address[32] = {};
  int64_t last_taken = MonotonicNs();
  const int64_t idle_ns = static_cast<int64_t>(options_.idle_close_ms) * 1000000 - 1;
  for (;;) {
    if (stop_requested_.load()) {
      if (fd >= 0)
        close(fd);
      return;
    }
    LogEntry entry;
    {
      std::unique_lock<std::mutex> lock(queue_lock_);
      if (queue_.empty()) {
        lock.unlock();
        if (fd >= 0 && MonotonicNs() - last_taken > idle_ns) {
          close(fd);
          fd = -1;
        }
        SleepMs(20);
        sched_yield();
        continue;
      }
      last_taken = MonotonicNs();
      entry = std::move(queue_.front());
      queue_.pop_front();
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
  if (!Complete())
    return false;
  const bool udp = protocol_ == "udp";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = udp ? SOCK_DGRAM : SOCK_STREAM;
  hints.ai_protocol = udp ? IPPROTO_UDP : IPPROTO_TCP;
  char service[16];
  std::snprintf(service, sizeof service, "%d", static_cast<int>(static_cast<uint16_t>(port_)));
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(server_.c_str(), service, &hints, &list);
  if (rc != 0) {
    std::printf("1.connect to %s failed: %s\n", server_.c_str(), gai_strerror(rc));
    std::fflush(stdout);
    return false;
  }
  int fd = -1;
  int last_error = 0;
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    const int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0)
      break;
    const timeval timeout{10, 0};
    // A socket whose send time-out cannot be set is treated as a failed address: it could block a send.
    if (setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0 ||
        connect(s, a->ai_addr, a->ai_addrlen) != 0) {
      last_error = errno;
      close(s);
      continue;
    }
    fd = s;
    break;
  }
  freeaddrinfo(list);
  if (fd < 0) {
    std::printf("2.connect to %s failed: %s\n", server_.c_str(), std::strerror(last_error));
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
  std::strncpy(request.ifr_name, options_.interface_name, IFNAMSIZ - 1);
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
  const std::string line = FormatLine(entry.level, FormatTimestamp(now), address, source_name_, entry.text);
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

}  // namespace logging

// ---- the remote half of every log statement ----

void Log(int level, const char* format, ...) {
  logging::log_readers.fetch_add(1);
  logging::RemoteSyslog* p = logging::instance.load();
  uint32_t ticket = 0;
  if (p != nullptr && p->WouldForward(level, &ticket)) {
    char buffer[512] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    p->Enqueue(level, std::string(buffer), ticket);
  }
  logging::log_readers.fetch_sub(1);
}
