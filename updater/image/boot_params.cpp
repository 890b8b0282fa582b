#include "updater/image/boot_params.h"

#include <cassert>
#include <cstdio>
#include <cstring>

namespace image {

namespace {
constexpr size_t kLineBuffer = 2048;  // at most 2047 characters of the line
}

bool ReadBootParameter(const char* cmdlinePath, const char* key, char* out, size_t capacity) {
  assert(key && *key);
  FILE* file = std::fopen(cmdlinePath, "r");
  if (!file)
    return false;
  char line[kLineBuffer] = {};
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  if (!read)
    return false;

  const char* found = std::strstr(line, key);
  if (!found)
    return false;
  const char* value = found + std::strlen(key);
  const char* end = std::strchr(value, ' ');
  if (!end)
    return false;  // the last word ends with the line feed, not a blank
  const size_t length = static_cast<size_t>(end - value);
  if (capacity == 0 || length > capacity - 1)
    return false;
  std::memcpy(out, value, length);
  out[length] = '\0';
  return true;
}

}  // namespace image
