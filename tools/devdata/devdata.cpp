// devdata: publishes the readiness segments as the device's other processes do.
//
//   devdata system-ready [--marker TEXT] [--size N]
//   devdata device --identity TEXT --mac AA:BB:CC:DD:EE:FF --serial SIXTEENCHARS [--marker TEXT] [--size N]
//   devdata clear
//
// A segment is written whole under a temporary name and then renamed into place, so a reader never sees it
// half written. --marker and --size publish a wrong marker or a short segment, for tests.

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

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: devdata system-ready [--marker TEXT] [--size N]\n"
               "       devdata device --identity TEXT --mac AA:BB:CC:DD:EE:FF --serial SIXTEENCHARS "
               "[--marker TEXT] [--size N]\n"
               "       devdata clear\n");
  return 2;
}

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

bool Publish(const char* name, const std::vector<uint8_t>& bytes) {
  const std::string final_path = ShmDir() + "/" + name;
  std::string tmp_path;
  const int fd = CreateTemporary(final_path, tmp_path);
  if (fd < 0) {
    std::perror(tmp_path.c_str());
    return false;
  }
  const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  if (!ok || rename(tmp_path.c_str(), final_path.c_str()) != 0) {
    std::perror(final_path.c_str());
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

int main(int argc, char** argv) {
  if (argc < 2)
    return Usage();
  const std::string command = argv[1];
  std::string marker, identity, mac_text, serial;
  bool marker_given = false;
  long size = -1;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc)
      return Usage();
    const char* value = argv[++i];
    if (arg == "--marker") {
      marker = value;
      marker_given = true;
    } else if (arg == "--size") {
      char* end = nullptr;
      size = std::strtol(value, &end, 10);
      if (*end != '\0' || size < 0 || size > 1 << 20) {
        std::fprintf(stderr, "devdata: bad --size '%s'\n", value);
        return 2;
      }
    } else if (arg == "--identity") {
      identity = value;
    } else if (arg == "--mac") {
      mac_text = value;
    } else if (arg == "--serial") {
      serial = value;
    } else {
      return Usage();
    }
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
    return Publish(app::kSystemSegment, bytes) ? 0 : 1;
  }
  if (command == "device") {
    uint8_t mac[6];
    if (identity.size() > 30) {
      std::fprintf(stderr, "devdata: --identity has at most 30 characters\n");
      return 2;
    }
    if (!ParseMac(mac_text.c_str(), mac)) {
      std::fprintf(stderr, "devdata: --mac must look like AA:BB:CC:DD:EE:FF\n");
      return 2;
    }
    if (serial.size() != 16) {
      std::fprintf(stderr, "devdata: --serial must be exactly 16 characters\n");
      return 2;
    }
    std::vector<uint8_t> record(app::kDeviceDataSegmentSize, 0);
    std::memcpy(record.data() + app::kDeviceDataIdentityOffset, identity.data(), identity.size());
    std::memcpy(record.data() + app::kDeviceDataMacOffset, mac, 6);
    std::memcpy(record.data() + app::kDeviceDataSerialOffset, serial.data(), 16);
    const std::string m = marker_given ? marker : app::kDeviceDataMarker;
    std::memcpy(record.data() + app::kDeviceDataSize, m.data(), std::min<size_t>(m.size(), 32));
    record.resize(size >= 0 ? size : app::kDeviceDataSegmentSize, 0);
    return Publish(app::kDeviceDataSegment, record) ? 0 : 1;
  }
  return Usage();
}
