// Every CRC kernel of the build target against the byte-wise definitions, without a test framework, so that
// it can be cross-built for AArch64 and run under user-mode emulation (see run.sh). Exits 0 when all agree.
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "util/crc32.h"
#include "util/crc64.h"
#include "util/crc_kernels.h"

using util::internal::Kernel;

namespace {

int failures = 0;

void Expect(bool ok, const char* what, const char* kernel, size_t len, size_t off) {
  if (!ok) {
    std::printf("FAIL %s kernel %s length %zu offset %zu\n", what, kernel, len, off);
    ++failures;
  }
}

}  // namespace

int main() {
  std::mt19937 rng(5);
  std::vector<uint8_t> pool(200000);
  for (auto& b : pool)
    b = static_cast<uint8_t>(rng());
  const size_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 127, 128, 129, 255, 4099, 65536, 199000};

  const struct {
    Kernel kernel;
    const char* name;
  } kernels[] = {{Kernel::kPortable, "portable"},
                 {Kernel::kClmul, "clmul"},
                 {Kernel::kArmCrc, "arm-crc"},
                 {Kernel::kPmull, "pmull"}};
  for (const auto& k : kernels) {
    const bool has32 = util::internal::SelectCrc32(k.kernel), has64 = util::internal::SelectCrc64(k.kernel);
    std::printf("kernel %-8s crc32 %s crc64 %s\n", k.name, has32 ? "yes" : "no", has64 ? "yes" : "no");
    if (has32) {
      Expect(crc32(0, reinterpret_cast<const unsigned char*>("123456789"), 9) == 0xCBF43926u, "crc32 check",
             k.name, 9, 0);
      for (size_t len : lengths) {
        for (size_t off = 0; off < 16; ++off) {
          const uint32_t start = rng();
          const uint32_t want = ~util::internal::Crc32ByteWise(~start, pool.data() + off, len);
          Expect(crc32(start, pool.data() + off, len) == want, "crc32", k.name, len, off);
        }
      }
    }
    if (has64) {
      Expect(util::Crc64Final(util::Crc64Update(reinterpret_cast<const uint8_t*>("123456789"), 9, 0)) ==
                 0x93BF20A0F4B68CB8u,
             "crc64 check", k.name, 9, 0);
      for (size_t len : lengths) {
        for (size_t off = 0; off < 16; ++off) {
          const uint64_t start = (uint64_t{rng()} << 32) | rng();
          const uint64_t want = util::internal::Crc64ByteWise(start, pool.data() + off, len);
          Expect(util::Crc64Update(pool.data() + off, len, start) == want, "crc64", k.name, len, off);
        }
      }
    }
  }
  std::printf("%s\n", failures ? "FAILED" : "all kernels agree");
  return failures ? 1 : 0;
}
