#pragma once
// The chunk message of "updater/camera/chunk/put": an 8-byte header, then one block of data. Decoded once,
// by the chunk handler.

#include <cstddef>
#include <cstdint>
#include <span>

#include "updater/image/geometry.h"

namespace updater::chunk {

inline constexpr size_t kHeaderSize = 8;
inline constexpr size_t kDataSize = image::kBlockSize;
inline constexpr size_t kMessageSize = kHeaderSize + kDataSize;  // 65544
inline constexpr uint8_t kLastChunkFlag = 0x02;

// Flags (byte 0), 24-bit block index (bytes 1-3), data length (bytes 4-7), little-endian.
struct ChunkHeader {
  uint8_t flags;
  uint32_t blockIndex;
  uint32_t dataLength;
  bool IsLast() const { return (flags & kLastChunkFlag) != 0; }
};
// `message` holds at least kHeaderSize bytes.
ChunkHeader DecodeHeader(std::span<const uint8_t> message);

}  // namespace updater::chunk
