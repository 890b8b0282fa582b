#include "util/crc_select.h"

#include <atomic>

#include "util/crc_kernels.h"

#if defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace util::internal {

namespace {

bool CpuHas(Kernel kernel) {
  switch (kernel) {
    case Kernel::kBest:
    case Kernel::kPortable:
      return true;
    case Kernel::kClmul:
#if defined(__x86_64__)
      __builtin_cpu_init();
      return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#else
      return false;
#endif
    case Kernel::kArmCrc:
#if defined(__aarch64__)
      return (getauxval(AT_HWCAP) & HWCAP_CRC32) != 0;
#else
      return false;
#endif
    case Kernel::kPmull:
#if defined(__aarch64__)
      return (getauxval(AT_HWCAP) & HWCAP_PMULL) != 0;
#else
      return false;
#endif
  }
  return false;
}

// Each checksum's kernel with its function; the fastest first.
struct Crc32Choice {
  Kernel kernel;
  Crc32Fn fn;
};
struct Crc64Choice {
  Kernel kernel;
  Crc64Fn fn;
};
constexpr Crc32Choice kCrc32Choices[] = {
#if defined(__x86_64__)
    {Kernel::kClmul, &Crc32Clmul},
#endif
#if defined(__aarch64__)
    {Kernel::kArmCrc, &Crc32ArmCrc},
#endif
    {Kernel::kPortable, &Crc32Portable},
};
constexpr Crc64Choice kCrc64Choices[] = {
#if defined(__x86_64__)
    {Kernel::kClmul, &Crc64Clmul},
#endif
#if defined(__aarch64__)
    {Kernel::kPmull, &Crc64Pmull},
#endif
    {Kernel::kPortable, &Crc64Portable},
};

// Racing first calls select the same kernel; the stores are idempotent.
std::atomic<Crc32Fn> g_crc32{nullptr};
std::atomic<Kernel> g_crc32_kernel{Kernel::kPortable};
std::atomic<Crc64Fn> g_crc64{nullptr};
std::atomic<Kernel> g_crc64_kernel{Kernel::kPortable};

template <typename Choice, size_t N>
const Choice* Find(const Choice (&choices)[N], Kernel kernel) {
  for (const Choice& c : choices) {
    if ((kernel == Kernel::kBest || c.kernel == kernel) && CpuHas(c.kernel))
      return &c;
  }
  return nullptr;
}

}  // namespace

bool Crc32Supports(Kernel kernel) {
  return kernel == Kernel::kBest || Find(kCrc32Choices, kernel) != nullptr;
}
bool Crc64Supports(Kernel kernel) {
  return kernel == Kernel::kBest || Find(kCrc64Choices, kernel) != nullptr;
}

bool SelectCrc32(Kernel kernel) {
  const Crc32Choice* c = Find(kCrc32Choices, kernel);
  if (!c)
    return false;
  g_crc32_kernel.store(c->kernel);
  g_crc32.store(c->fn);
  return true;
}
bool SelectCrc64(Kernel kernel) {
  const Crc64Choice* c = Find(kCrc64Choices, kernel);
  if (!c)
    return false;
  g_crc64_kernel.store(c->kernel);
  g_crc64.store(c->fn);
  return true;
}

Kernel SelectedCrc32() {
  ActiveCrc32();
  return g_crc32_kernel.load();
}
Kernel SelectedCrc64() {
  ActiveCrc64();
  return g_crc64_kernel.load();
}

Crc32Fn ActiveCrc32() {
  Crc32Fn fn = g_crc32.load(std::memory_order_acquire);
  if (fn)
    return fn;
  SelectCrc32(Kernel::kBest);
  return g_crc32.load(std::memory_order_acquire);
}
Crc64Fn ActiveCrc64() {
  Crc64Fn fn = g_crc64.load(std::memory_order_acquire);
  if (fn)
    return fn;
  SelectCrc64(Kernel::kBest);
  return g_crc64.load(std::memory_order_acquire);
}

}  // namespace util::internal
