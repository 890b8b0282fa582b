#pragma once
// CRC-64 of the firmware partition: polynomial 0x42F0E1EBA9EA3693 of ECMA-182, most significant bit first,
// register starting at 0, no reflection, and the final value complemented. (Neither CRC-64/ECMA-182 itself,
// which has no final complement, nor CRC-64/WE, which also starts from all ones.)
//
// Reentrant. The fastest kernel the processor offers is chosen on first use; every kernel gives the same
// result.

#include <cstddef>
#include <cstdint>

namespace util {

// The raw register after feeding `length` bytes at `data` into the raw register `crc` (0 at the start). Data
// fed in pieces gives the same register as one call over the whole.
uint64_t Crc64Update(const uint8_t* data, size_t length, uint64_t crc);

// The checksum of a finished register: its bitwise complement.
constexpr uint64_t Crc64Final(uint64_t crc) {
  return ~crc;
}

}  // namespace util
