#pragma once
// Crc32Copy: a copy and its CRC-32 (the crc32 of util/crc32.h) in one pass, for a buffer that another thread
// or a device reads next.
//
// With the carry-less multiply kernel the copy's stores bypass this processor's caches: they neither wait for
// the destination's lines to be taken from the processor that read them last nor push the source out of the
// cache, which halves the time of a 64 KiB copy into a buffer another thread has read, and the checksum is
// computed while they drain. The stores are fenced before the call returns, so a lock released after it
// publishes them as any store. A destination 16-byte aligned gets that path; any other, and the other
// kernels, a plain memcpy and crc32.
//
// Reentrant. `destination` and `source` must not overlap.

#include <cstddef>
#include <cstdint>

namespace util {

// Copies `length` bytes from `source` to `destination` and returns crc32(crc, source, length).
uint32_t Crc32Copy(uint32_t crc, uint8_t* destination, const uint8_t* source, size_t length);

}  // namespace util
