#pragma once
// The kernel function each checksum calls now. Internal to util/.

#include <cstddef>
#include <cstdint>

namespace util::internal {

using Crc32Fn = uint32_t (*)(uint32_t reg, const uint8_t* data, size_t length);
using Crc64Fn = uint64_t (*)(uint64_t reg, const uint8_t* data, size_t length);

// The selected kernel; the first call selects the best one the processor supports.
Crc32Fn ActiveCrc32();
Crc64Fn ActiveCrc64();

}  // namespace util::internal
