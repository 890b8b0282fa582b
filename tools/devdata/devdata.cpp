// devdata: publishes the readiness segments as the device's other processes do.
//
//   devdata system-ready [--marker TEXT] [--size N]
//   devdata device --identity TEXT --mac AA:BB:CC:DD:EE:FF --serial SIXTEENCHARS [--marker TEXT] [--size N]
//   devdata clear
//
// A segment is written whole under a temporary name and then renamed into place, so a reader never sees it
// half written. --marker and --size publish a wrong marker or a short segment, for tests. The host's own
// /dev/shm is refused unless --force says so: the segments belong in a box (whose private /dev/shm holds
// the marker file .devbox) or in the folder DEVDATA_SHM_DIR names. kHelp below is the reference.

#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/readiness_gates.h"
#include "tools/common/command_line.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitRefused = 3;

constexpr char kHelp[] =
    "Usage: devdata system-ready [--marker TEXT] [--size N] [--force]\n"
    "  or:  devdata device --identity TEXT --mac MAC --serial S [--marker TEXT] [--size N] [--force]\n"
    "  or:  devdata clear [--force]\n"
    "Publish the readiness segments as the panel's other processes do: \"SystemAvailability\" (33 bytes)\n"
    "and \"DeviceDataAvailability\" (130 bytes: the 97-byte device data, then the marker), in /dev/shm.\n"
    "\n"
    "  system-ready  publish \"SystemAvailability\" with its marker\n"
    "  device        publish \"DeviceDataAvailability\" with the device data and its marker\n"
    "  clear         remove both segments\n"
    "\n"
    "Options:\n"
    "      --identity TEXT  device: the identity text, at most 30 characters (required)\n"
    "      --mac MAC        device: the MAC address AA:BB:CC:DD:EE:FF (required)\n"
    "      --serial S       device: the serial number, exactly 16 characters (required)\n"
    "      --marker TEXT    publish TEXT instead of the segment's marker (default: the right marker)\n"
    "      --size N         publish a segment of N bytes, 0 to 1048576 (default: 33 or 130)\n"
    "      --force          write the host's /dev/shm (default: only a box's, or DEVDATA_SHM_DIR)\n"
    "  -h, --help           print this help and exit\n"
    "      --version        print the version and exit\n"
    "\n"
    "Environment:\n"
    "  DEVDATA_SHM_DIR  the folder to write instead of /dev/shm (tests outside a box)\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  a segment could not be written\n"
    "  2  wrong usage or a bad value\n"
    "  3  refused: /dev/shm is the host's (not a box's) and --force was not given\n";

const tools::CommandLine kCli("devdata", kHelp);

// devbox leaves this file in the box's private /dev/shm.
constexpr const char* kBoxMarker = "/dev/shm/.devbox";

std::string ShmDir() {
  const char* dir = std::getenv("DEVDATA_SHM_DIR");  // for tests outside a box; the device uses /dev/shm
  return dir ? dir : "/dev/shm";
}

// Creates a new temporary file beside `final_path` under a name nobody could have prepared: never an existing
// file, never through a link planted there. Sets `tmp_path`; -1 on failure.
int CreateTemporary(const std::string& final_path, std::string& tmp_path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".tmp.%ld.%lx.%d", static_cast<long>(getpid()),
                  static_cast<unsigned long>(now.tv_nsec), attempt);
    tmp_path = final_path + suffix;
    const int fd = open(tmp_path.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  errno = EEXIST;
  return -1;
}

// True when writing ShmDir() cannot touch the host's shared memory by mistake.
bool MayWrite(bool force) {
  return force || std::getenv("DEVDATA_SHM_DIR") != nullptr || access(kBoxMarker, F_OK) == 0;
}

bool Publish(const char* name, const std::vector<uint8_t>& bytes) {
  const std::string final_path = ShmDir() + "/" + name;
  std::string tmp_path;
  const int fd = CreateTemporary(final_path, tmp_path);
  if (fd < 0) {
    kCli.Fail(kExitFailed, tmp_path + ": " + std::strerror(errno));
    return false;
  }
  const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  if (!ok || rename(tmp_path.c_str(), final_path.c_str()) != 0) {
    kCli.Fail(kExitFailed, final_path + ": " + std::strerror(errno));
    unlink(tmp_path.c_str());
    return false;
  }
  return true;
}

bool ParseMac(const char* text, uint8_t mac[6]) {
  unsigned v[6];
  char tail;
  if (std::sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
    return false;
  for (int i = 0; i < 6; ++i)
    mac[i] = static_cast<uint8_t>(v[i]);
  return true;
}

}  // namespace

enum OptionId {
  kOptMarker = tools::CommandLine::kLongOnly,
  kOptSize,
  kOptIdentity,
  kOptMac,
  kOptSerial,
  kOptForce
};

int main(int argc, char** argv) {
  std::vector<char*> words;
  if (auto done =
          kCli.ParseCommandWord(argc, argv, words, "no command given (system-ready, device or clear)"))
    return *done;
  const std::string command = words[0];
  std::string marker, identity, mac_text, serial;
  bool marker_given = false;
  bool force = false;
  long size = -1;
  auto take = [&](int id, const char* value, std::string& error) {
    switch (id) {
      case kOptMarker:
        marker = value;
        marker_given = true;
        break;
      case kOptSize: {
        char* end = nullptr;
        size = std::strtol(value, &end, 10);
        if (*value == '\0' || *end != '\0' || size < 0 || size > 1 << 20)
          error = std::string("bad --size '") + value + "'";
        break;
      }
      case kOptIdentity:
        identity = value;
        break;
      case kOptMac:
        mac_text = value;
        break;
      case kOptSerial:
        serial = value;
        break;
      case kOptForce:
        force = true;
        break;
    }
    return error.empty();
  };
  std::vector<char*> extra;
  if (auto done = kCli.Parse(static_cast<int>(words.size()), words.data(),
                             {{"marker", true, kOptMarker},
                              {"size", true, kOptSize},
                              {"identity", true, kOptIdentity},
                              {"mac", true, kOptMac},
                              {"serial", true, kOptSerial},
                              {"force", false, kOptForce}},
                             take, extra)) {
    return *done;
  }
  if (!extra.empty())
    return kCli.UsageError(std::string("unexpected word '") + extra[0] + "'");
  if (command != "clear" && command != "system-ready" && command != "device")
    return kCli.UsageError("unknown command '" + command + "'");
  uint8_t mac[6] = {};
  if (command == "device") {  // the arguments are checked before the place they go to
    if (identity.size() > 30)
      return kCli.UsageError("--identity has at most 30 characters");
    if (!ParseMac(mac_text.c_str(), mac))
      return kCli.UsageError("--mac must look like AA:BB:CC:DD:EE:FF");
    if (serial.size() != 16)
      return kCli.UsageError("--serial must be exactly 16 characters");
  }
  if (!MayWrite(force)) {
    return kCli.Fail(
        kExitRefused,
        "refusing to write the host's /dev/shm: run it in a box (devbox exec DIR -- devdata ...), "
        "set DEVDATA_SHM_DIR, or pass --force");
  }

  if (command == "clear") {
    for (const char* name : {app::kSystemSegment, app::kDeviceDataSegment}) {
      unlink((ShmDir() + "/" + name).c_str());
    }
    return 0;
  }
  if (command == "system-ready") {
    std::vector<uint8_t> bytes(size >= 0 ? size : app::kSystemSegmentSize, 0);
    const std::string m = marker_given ? marker : app::kSystemMarker;
    std::memcpy(bytes.data(), m.data(), std::min(m.size(), std::min<size_t>(bytes.size(), 32)));
    return Publish(app::kSystemSegment, bytes) ? 0 : kExitFailed;
  }
  if (command == "device") {
    std::vector<uint8_t> record(app::kDeviceDataSegmentSize, 0);
    std::memcpy(record.data() + app::kDeviceDataIdentityOffset, identity.data(), identity.size());
    std::memcpy(record.data() + app::kDeviceDataMacOffset, mac, 6);
    std::memcpy(record.data() + app::kDeviceDataSerialOffset, serial.data(), 16);
    const std::string m = marker_given ? marker : app::kDeviceDataMarker;
    std::memcpy(record.data() + app::kDeviceDataSize, m.data(), std::min<size_t>(m.size(), 32));
    record.resize(size >= 0 ? size : app::kDeviceDataSegmentSize, 0);
    return Publish(app::kDeviceDataSegment, record) ? 0 : kExitFailed;
  }
  return kCli.UsageError("unknown command '" + command + "'");
}
