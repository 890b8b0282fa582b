#include "tests/support/bus_box.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/mqtt_credentials.h"

extern char** environ;

#ifndef BUSCTL_PATH
#error "BUSCTL_PATH must name the busctl binary"
#endif

namespace bus_box {
namespace {

std::string scratch;

std::string Errno(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

std::string LoopbackUp() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return Errno("socket");
  struct ifreq req = {};
  std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
  std::string error;
  if (ioctl(fd, SIOCGIFFLAGS, &req) != 0) {
    error = Errno("SIOCGIFFLAGS lo");
  } else {
    req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP);
    if (ioctl(fd, SIOCSIFFLAGS, &req) != 0)
      error = Errno("SIOCSIFFLAGS lo");
  }
  close(fd);
  return error;
}

// Makes the secret's folder writable inside the box: an overlay over the top folder of its path, with the
// upper layer in the box's scratch tmpfs.
std::string PrepareSecretFolder() {
  std::string path = platform::BusSecretPath();
  if (path.size() < 2 || path[0] != '/')
    return "the bus secret path is not absolute: " + path;
  size_t slash = path.find('/', 1);
  if (slash == std::string::npos)
    return "the bus secret lies in /: " + path;
  std::string top = path.substr(0, slash);
  std::string upper = scratch + "/overlay-upper";
  std::string work = scratch + "/overlay-work";
  if (mkdir(upper.c_str(), 0755) != 0 || mkdir(work.c_str(), 0755) != 0)
    return Errno("mkdir overlay");
  std::string options = "lowerdir=" + top + ",upperdir=" + upper + ",workdir=" + work;
  if (mount("overlay", top.c_str(), "overlay", 0, options.c_str()) != 0)
    return Errno("overlay on " + top);
  std::string folder = path.substr(0, path.rfind('/'));
  for (size_t at = 1; at != std::string::npos;) {
    at = folder.find('/', at + 1);
    std::string prefix = folder.substr(0, at);
    if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
      return Errno("mkdir " + prefix);
  }
  return {};
}

void RemoveScratch() {
  if (scratch.empty())
    return;
  umount2(scratch.c_str(), MNT_DETACH);
  rmdir(scratch.c_str());
}

std::string MakeBox() {
  if (geteuid() != 0)
    return "needs root to make a private network and mount namespace";
  char folder[] = "/tmp/bus-box-XXXXXX";
  if (mkdtemp(folder) == nullptr)
    return Errno("mkdtemp");
  if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
    rmdir(folder);
    return Errno("unshare(CLONE_NEWNET | CLONE_NEWNS)");
  }
  scratch = folder;
  std::atexit(RemoveScratch);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return Errno("private mounts");
  if (mount("tmpfs", folder, "tmpfs", 0, "mode=0755") != 0)
    return Errno("tmpfs scratch");
  if (std::string e = LoopbackUp(); !e.empty())
    return e;
  if (std::string e = PrepareSecretFolder(); !e.empty())
    return e;
  if (!WriteSecret())
    return Errno("write the bus secret");
  return {};
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool PortAccepts() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(1883);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

}  // namespace

const std::string& Enter() {
  static const std::string reason = MakeBox();
  return reason;
}

const std::string& Scratch() {
  return scratch;
}

bool WriteSecret() {
  unsigned char secret[32];
  int random = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (random < 0)
    return false;
  bool ok = read(random, secret, sizeof secret) == static_cast<ssize_t>(sizeof secret);
  close(random);
  std::string temp = std::string(platform::BusSecretPath()) + ".new";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (!ok || fd < 0)
    return false;
  ok = write(fd, secret, sizeof secret) == static_cast<ssize_t>(sizeof secret);
  ok = close(fd) == 0 && ok;
  return ok && rename(temp.c_str(), platform::BusSecretPath()) == 0;
}

int Busctl(const std::string& args, std::string* out) {
  std::string command = std::string(BUSCTL_PATH) + " " + args;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return -1;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    if (out != nullptr)
      out->append(buffer, n);
  }
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Broker::Broker(std::string extraConfig) : extraConfig_(std::move(extraConfig)) {}

Broker::~Broker() {
  Stop();
}

std::string Broker::Start() {
  if (pid_ > 0)
    return {};
  if (!configured_) {
    static int made = 0;
    dir_ = scratch + "/broker-" + std::to_string(++made);
    std::string out;
    if (int status = Busctl("broker-config " + dir_ + " 2>&1", &out); status != 0) {
      return "busctl broker-config failed (" + std::to_string(status) + "): " + out;
    }
    if (!extraConfig_.empty()) {
      std::ofstream conf(dir_ + "/mosquitto.conf", std::ios::app);
      conf << extraConfig_ << "\n";
    }
    configured_ = true;
  }
  std::string log = dir_ + "/broker.log";
  std::string conf = dir_ + "/mosquitto.conf";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const char* argv[] = {"mosquitto", "-c", conf.c_str(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "mosquitto", &actions, nullptr, const_cast<char**>(argv), environ);
  if (rc != 0)
    rc = posix_spawn(&pid, "/usr/sbin/mosquitto", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return std::string("cannot start mosquitto: ") + std::strerror(rc);
  pid_ = pid;
  ++runs_;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!PortAccepts()) {
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return "mosquitto ended at start: " + Log();
    }
    if (std::chrono::steady_clock::now() > deadline) {
      Stop();
      return "mosquitto does not accept on localhost:1883: " + Log();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

void Broker::Stop() {
  if (pid_ <= 0)
    return;
  kill(pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status;
  while (waitpid(pid_, &status, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

std::string Broker::Log() const {
  return dir_.empty() ? std::string() : ReadFile(dir_ + "/broker.log");
}

int Broker::CountInLog(const std::string& needle) const {
  std::string log = Log();
  int count = 0;
  for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + needle.size()))
    ++count;
  return count;
}

}  // namespace bus_box
