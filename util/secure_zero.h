#pragma once
// Overwrites secrets in memory in a way the compiler keeps (a plain memset before the end of a buffer's life
// may be removed as a dead store). Reentrant.

#include <string.h>

#include <cstddef>

namespace util {

inline void SecureZero(void* data, size_t size) {
  explicit_bzero(data, size);
}

}  // namespace util
