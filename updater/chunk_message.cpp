#include "updater/chunk_message.h"

#include "util/byte_codec.h"

namespace updater::chunk {

ChunkHeader DecodeHeader(std::span<const uint8_t> message) {
  return ChunkHeader{
      .flags = util::ReadU8(message, 0),
      .blockIndex = util::ReadU32Le(message, 0) >> 8,
      .dataLength = util::ReadU32Le(message, 4),
  };
}

}  // namespace updater::chunk
