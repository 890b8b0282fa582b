// Fixed work for counting instructions under qemu-arm with the qemu_insn plugin (tools/qemu_insn): each
// case runs its work a fixed number of times inside a marked window, and the same code with no iteration in
// a second window, so that the difference divided by the iterations is the work's instructions alone, with
// no start-up, no marks and no loop set-up in it. Unlike times, the counts are the same in every run and on
// every host; scripts/test-armhf prints them and their ratios.
//
//   qemu-arm -cpu cortex-a7 -plugin build/tools/qemu_insn.so -d plugin -D counts.log
//            build-armhf/bench/insn_driver [ITERATIONS]
//
// Standard output lists the cases, one line each: "case NAME work TAG zero TAG iterations N"; the plugin's
// log has the instructions per tag. Cases, each per 64 KiB:
//   calibration     a loop of two instructions per iteration (32-bit ARM only): must come out at exactly 2
//   crc32           the product's crc32 (the kernel it selects here, named on the "kernels" line)
//   zlib-crc32      the system zlib's crc32
//   crc64           the product's Crc64Update (its selected kernel)
//   crc64-bytewise  the byte-wise table loop of the CRC-64
//   memcpy-crc32    a copy of a 65544-byte chunk message and the crc32 of its 65536 data bytes
//   handler         the chunk handler's OnMessage for a chunk that is not the last, on the calling thread
//                   alone, with the flash worker parked (it has written the previous block and waits on its
//                   condition variable): the only state of the worker that the caller reaches at the same
//                   instructions in every run. The worker's own instructions run on its thread, outside the
//                   window. The bus client publishes its reply through the recorder of the tests.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bus/bus_client.h"
#include "bus/topic_catalogue.h"
#include "tests/support/scoped_temp_dir.h"
#include "tools/qemu_insn/marker.h"
#include "updater/image/geometry.h"
#include "updater/testing/fake_mqtt.h"
#include "updater/updater_config.h"
#include "updater/updater_handler.h"
#include "util/byte_codec.h"
#include "util/crc32.h"
#include "util/crc64.h"
#include "util/crc_kernels.h"
#include "util/testing/zlib_reference.h"

namespace {

constexpr size_t kData = 65536;
constexpr size_t kMessage = 65544;

// Keeps a result (or the bytes behind a pointer) alive without a store.
template <typename T>
void Keep(const T& value) {
  asm volatile("" : : "r"(value) : "memory");
}

// Opens `tag`, runs `body` `n` times, closes it. Not inlined, so that every n runs the same code.
template <typename Body>
__attribute__((noinline)) void Measure(unsigned tag, unsigned n, Body body) {
  qemu_insn_open(tag);
  for (unsigned i = 0; i < n; ++i)
    body();
  qemu_insn_close(tag);
}

unsigned nextTag = 2;  // 0 and 1 are the calibration's

void Report(const char* name, unsigned work, unsigned zero, unsigned iterations) {
  std::printf("case %s work %u zero %u iterations %u\n", name, work, zero, iterations);
}

// The work window with `n` iterations and the zero window, after two iterations outside any window (lazy
// set-up: the kernel choice, zlib's look-up).
template <typename Body>
void Case(const char* name, unsigned n, Body body) {
  body();
  body();
  const unsigned work = nextTag++, zero = nextTag++;
  Measure(work, n, body);
  Measure(zero, 0, body);
  Report(name, work, zero, n);
}

#if defined(__arm__)
// Exactly two instructions per iteration (subs, bne) after the same two (cmp, beq) whatever n is.
__attribute__((noinline)) void Spin(unsigned n) {
  asm volatile(
      "cmp %0, #0\n\t"
      "beq 2f\n"
      "1:\n\t"
      "subs %0, %0, #1\n\t"
      "bne 1b\n"
      "2:"
      : "+r"(n)
      :
      : "cc");
}

// The calibration's window: the same code for every n.
__attribute__((noinline)) void CalibrationWindow(unsigned tag, unsigned n) {
  qemu_insn_open(tag);
  Spin(n);
  qemu_insn_close(tag);
}
#endif

const std::vector<uint8_t>& Message() {
  static const std::vector<uint8_t> m = [] {
    std::mt19937 rng(1);
    std::vector<uint8_t> v(kMessage);
    for (auto& b : v)
      b = static_cast<uint8_t>(rng());
    util::WriteU32Le(v, 0, 5u << 8);  // block 5, not the last
    util::WriteU32Le(v, 4, kData);
    return v;
  }();
  return m;
}

const char* KernelName(util::internal::Kernel k) {
  using util::internal::Kernel;
  switch (k) {
    case Kernel::kPortable:
      return "portable";
    case Kernel::kClmul:
      return "clmul";
    case Kernel::kArmCrc:
      return "armcrc";
    case Kernel::kPmull:
      return "pmull";
    case Kernel::kBest:
      break;
  }
  return "?";
}

// ---- The handler's case ----

// The local log on a pipe while it lives: syslog echoes each line to standard error (LOG_PERROR), where the
// worker's "burn offset" line tells that its block is written.
class LogPipe {
 public:
  LogPipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
      return;
    read_ = ends[0];
    saved_ = dup(STDERR_FILENO);
    dup2(ends[1], STDERR_FILENO);
    close(ends[1]);
    openlog("insn_driver", LOG_PERROR, LOG_USER);
  }
  ~LogPipe() {
    closelog();
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
    if (read_ >= 0)
      close(read_);
  }
  bool Valid() const { return read_ >= 0; }
  // Blocks until a line holding `text` has come; false when the pipe fails first, or after 30 s without a
  // byte.
  bool WaitFor(std::string_view text) {
    for (;;) {
      const size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        const bool found = std::string_view(pending_).substr(0, end).find(text) != std::string_view::npos;
        pending_.erase(0, end + 1);
        if (found)
          return true;
        continue;
      }
      pollfd ready{.fd = read_, .events = POLLIN, .revents = 0};
      const int polled = poll(&ready, 1, 30000);
      if (polled < 0 && errno == EINTR)
        continue;
      if (polled <= 0)
        return false;
      char buffer[4096];
      const ssize_t n = read(read_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return false;
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }

 private:
  int read_ = -1;
  int saved_ = -1;
  std::string pending_;
};

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text, '\0');
  return text;
}

// The thread of this process named `name`, or -1.
long FindThread(std::string_view name) {
  DIR* const tasks = opendir("/proc/self/task");
  if (tasks == nullptr)
    return -1;
  long found = -1;
  while (const dirent* e = readdir(tasks)) {
    if (e->d_name[0] == '.')
      continue;
    std::string comm = ReadSmallFile(std::string("/proc/self/task/") + e->d_name + "/comm");
    if (!comm.empty() && comm.back() == '\n')
      comm.pop_back();
    if (comm == name) {
      found = std::strtol(e->d_name, nullptr, 10);
      break;
    }
  }
  closedir(tasks);
  return found;
}

// Whether thread `tid` sleeps in a system call, and which: the first field of its "syscall" file (the
// host's number under the emulator), or an empty text while it runs.
std::string SleepingCall(long tid) {
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  const std::string stat = ReadSmallFile(task + "/stat");
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= stat.size() || stat[name_end + 2] != 'S')
    return {};
  const std::string call = ReadSmallFile(task + "/syscall");
  const std::string number = call.substr(0, call.find(' '));
  return number == "running" ? std::string() : number;
}

// Waits until thread `tid` has slept in system call `call` at two looks a millisecond apart.
bool WaitParked(long tid, const std::string& call) {
  for (int look = 0; look < 20000; ++look) {
    if (SleepingCall(tid) == call) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (SleepingCall(tid) == call)
        return true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return false;
}

bool HandlerCase(unsigned n) {
  testsupport::ScopedTempDir dir("insn-driver.");
  if (!dir.Valid())
    return false;
  // The fallback partition in memory, so that the worker's flush waits for no medium; in the temporary
  // folder where /dev/shm cannot be used.
  std::string partition = "/dev/shm/insn-driver-partition.XXXXXX";
  int fd = mkstemp(partition.data());
  if (fd < 0) {
    partition = dir.Join("partition");
    fd = open(partition.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  if (fd < 0 || ftruncate(fd, image::kPartitionSize) != 0) {
    if (fd >= 0) {
      close(fd);
      unlink(partition.c_str());
    }
    return false;
  }
  close(fd);
  // The running partition is a file of its own: the writer refuses a fallback that is the running partition.
  const std::string header = dir.Join("header");
  std::ofstream(header, std::ios::binary) << std::string(image::kBlockSize, '\0');
  const std::string cmdline = dir.Join("cmdline");
  std::ofstream(cmdline) << "console=ttyS0 header=" << header << " fallback=" << partition << " quiet\n";
  fakemqtt::SetRecording(fakemqtt::Recording::kOff);
  bool ok = false;
  {
    LogPipe log;
    if (!log.Valid()) {
      unlink(partition.c_str());
      return false;
    }
    bus::BusClient bus;
    const updater::UpdaterConfig config{.cmdlinePath = cmdline,
                                        .imageKeysPath = dir.Join("image-keys"),
                                        .rollbackFloorPath = dir.Join("rollback-floor"),
                                        .busCredentialDir = dir.Join("bus")};
    updater::UpdaterHandler handler(&bus, nullptr, config);
    const uint8_t* const m = Message().data();
    const auto chunk = [&] { Keep(handler.OnMessage(bus::topic::kUpdaterCameraChunkPut, m, kMessage)); };
    // Two chunks start the worker and settle the session; then the worker is left to park, and the system
    // call it sleeps in when parked is learnt.
    chunk();
    chunk();
    long worker = -1;
    std::string parked;
    if (log.WaitFor("burn offset") && log.WaitFor("burn offset"))
      worker = FindThread("flash-worker");
    // Parked: the same sleeping call at two looks 100 ms apart, within ten seconds.
    for (int look = 0; worker >= 0 && parked.empty() && look < 100; ++look) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const std::string call = SleepingCall(worker);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!call.empty() && SleepingCall(worker) == call)
        parked = call;
    }
    if (parked.empty()) {
      std::fprintf(stdout, "handler: the flash worker was not found parked\n");
    } else {
      const unsigned work = nextTag++, zero = nextTag++;
      ok = true;
      for (unsigned i = 0; ok && i < n; ++i) {
        Measure(work, 1, chunk);
        ok = log.WaitFor("burn offset") && WaitParked(worker, parked);
      }
      for (unsigned i = 0; ok && i < n; ++i)
        Measure(zero, 0, chunk);
      if (ok)
        Report("handler", work, zero, n);
      else
        std::fprintf(stdout, "handler: the flash worker did not park after a chunk\n");
    }
  }
  fakemqtt::SetRecording(fakemqtt::Recording::kOn);
  fakemqtt::Take();
  unlink(partition.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 16;
  if (argc > 2 || n < 1 || n > 100000) {
    std::fprintf(stderr, "usage: %s [ITERATIONS, 1 to 100000; default 16]\n", argv[0]);
    return 2;
  }
  const auto iterations = static_cast<unsigned>(n);
  const auto zlib = zlib_reference::Crc32();
  if (!zlib) {
    std::fprintf(stderr, "insn_driver: libz.so.1 not found\n");
    return 1;
  }
  util::internal::SelectCrc32(util::internal::Kernel::kBest);
  util::internal::SelectCrc64(util::internal::Kernel::kBest);
  std::printf("kernels crc32 %s crc64 %s\n", KernelName(util::internal::SelectedCrc32()),
              KernelName(util::internal::SelectedCrc64()));
#if defined(__arm__)
  constexpr unsigned kSpins = 100000;
  CalibrationWindow(0, kSpins);
  CalibrationWindow(1, 0);
  Report("calibration", 0, 1, kSpins);
#endif
  const uint8_t* const data = Message().data() + 8;
  Case("crc32", iterations, [&] { Keep(crc32(0, data, kData)); });
  Case("zlib-crc32", iterations, [&] { Keep(zlib(0, data, kData)); });
  Case("crc64", iterations, [&] { Keep(util::Crc64Update(data, kData, 0)); });
  Case("crc64-bytewise", iterations, [&] { Keep(util::internal::Crc64ByteWise(0, data, kData)); });
  // The copy's destination as the handler places its own: the data 16-byte aligned.
  std::vector<uint8_t> room(kMessage + 64);
  uint8_t* const copy = room.data() + (16 - (reinterpret_cast<uintptr_t>(room.data()) + 8) % 16) % 16;
  Case("memcpy-crc32", iterations, [&] {
    std::memcpy(copy, Message().data(), kMessage);
    Keep(copy);
    Keep(crc32(0, data, kData));
  });
  std::fflush(stdout);
  return HandlerCase(iterations) ? 0 : 1;
}
