// Arbitrary texts through LimitText: byte 0 picks the limit, the rest is the source field.
#include <cstring>
#include <vector>

#include "settings/limit_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  const size_t limit = 1 + data[0] % 80;
  const std::vector<uint8_t> src(data + 1, data + size);  // exact size: reads past it are caught
  std::vector<uint8_t> dst(2 * limit + 1, 0xEE);
  settings::LimitText(dst, src, limit);
  if (dst[2 * limit] != 0)
    __builtin_trap();
  // The result is a prefix of the source text, and every byte after it is zero.
  const size_t n = strnlen(reinterpret_cast<const char*>(dst.data()), dst.size());
  if (n > src.size() || (n > 0 && std::memcmp(dst.data(), src.data(), n) != 0))
    __builtin_trap();
  for (size_t i = n; i < dst.size(); ++i)
    if (dst[i] != 0)
      __builtin_trap();
  return 0;
}
