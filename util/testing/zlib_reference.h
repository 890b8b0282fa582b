#pragma once
// zlib's own crc32, the reference of the checksum tests and benchmarks. A program linked with our exported
// crc32 would reach that one through a plain call, so zlib's is looked up inside the library itself.
// Null when libz.so.1 is not installed. Thread-safe.

#include <dlfcn.h>

namespace zlib_reference {

using Crc32Fn = unsigned long (*)(unsigned long, const unsigned char*, unsigned int);

inline Crc32Fn Crc32() {
  static const Crc32Fn fn = [] {
    void* lib = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    return lib ? reinterpret_cast<Crc32Fn>(dlsym(lib, "crc32")) : nullptr;
  }();
  return fn;
}

}  // namespace zlib_reference
