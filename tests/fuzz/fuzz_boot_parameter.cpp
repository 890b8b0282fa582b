// Arbitrary kernel command lines through ReadBootParameter, with small and large capacities.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/scoped_temp_dir.h"
#include "updater/image/boot_params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const testsupport::ScopedTempDir temp("fuzz_cmdline_");
  static const std::string path = temp.Valid() ? temp.Join("cmdline") : "/tmp/fuzz_cmdline";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr)
    return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  for (const char* key : {"fallback=", "header=", "="}) {
    for (size_t capacity : {size_t{1}, size_t{8}, size_t{64}, size_t{4096}}) {
      char* out = static_cast<char*>(std::malloc(capacity));  // exact size: any overrun is caught
      if (image::ReadBootParameter(path.c_str(), key, out, capacity)) {
        if (std::memchr(out, '\0', capacity) == nullptr)
          __builtin_trap();  // a found value is terminated
      }
      std::free(out);
    }
  }
  return 0;
}
