#include "tests/support/loop_device.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace testsupport {

LoopDevice::LoopDevice(const std::string& backing) {
  const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) {
    error_ = std::string("/dev/loop-control: ") + std::strerror(errno);
    return;
  }
  const int file = open(backing.c_str(), O_RDWR | O_CLOEXEC);
  if (file < 0) {
    error_ = backing + ": " + std::strerror(errno);
    close(control);
    return;
  }
  // Other tests take loop devices at the same time: a device found free may be gone by the time it is bound.
  for (int attempt = 0; attempt < 20 && fd_ < 0; ++attempt) {
    const int n = ioctl(control, LOOP_CTL_GET_FREE);
    if (n < 0) {
      error_ = std::string("no free loop device: ") + std::strerror(errno);
      break;
    }
    const std::string name = "loop" + std::to_string(n), path = "/dev/" + name;
    const int dev = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (dev < 0) {
      error_ = path + ": " + std::strerror(errno);
      continue;
    }
    if (ioctl(dev, LOOP_SET_FD, file) != 0) {
      error_ = path + ": LOOP_SET_FD: " + std::strerror(errno);
      close(dev);
      continue;
    }
    loop_info64 info{};
    info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (ioctl(dev, LOOP_SET_STATUS64, &info) != 0) {
      error_ = path + ": LOOP_SET_STATUS64: " + std::strerror(errno);
      (void)ioctl(dev, LOOP_CLR_FD, 0);
      close(dev);
      break;
    }
    fd_ = dev;
    path_ = path;
    name_ = name;
    error_.clear();
  }
  close(file);
  close(control);
}

LoopDevice::~LoopDevice() {
  if (fd_ < 0)
    return;
  (void)ioctl(fd_, LOOP_CLR_FD, 0);
  close(fd_);
}

uint64_t LoopDevice::SectorsRead() const {
  std::ifstream stat("/sys/block/" + name_ + "/stat");
  uint64_t readIos = 0, readMerges = 0, sectors = 0;
  stat >> readIos >> readMerges >> sectors;
  return sectors;
}

}  // namespace testsupport
