#pragma once
// LoopDevice: a real block device for one test, a loop device over a backing file (root and the loop driver;
// a test skips with Error() where either is missing). Detached when the object goes, and by the kernel when
// the process ends without that (autoclear). Thread-bound.

#include <cstdint>
#include <string>

namespace testsupport {

class LoopDevice {
 public:
  // Attaches the file at `backing` to a free loop device, read and write, buffered (the loop driver reads and
  // writes the backing file through its page cache).
  explicit LoopDevice(const std::string& backing);
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  bool Ok() const { return fd_ >= 0; }
  // Why the device could not be set up.
  const std::string& Error() const { return error_; }
  // The device node, /dev/loopN.
  const std::string& Path() const { return path_; }
  // The block layer's count of 512-byte sectors read from the device (field 3 of /sys/block/loopN/stat);
  // reads served from the device's page cache are not counted.
  uint64_t SectorsRead() const;

 private:
  int fd_ = -1;
  std::string path_, name_, error_;
};

}  // namespace testsupport
