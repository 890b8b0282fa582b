#pragma once
// UpdateJob: what the chunk handler hands the flash worker with each chunk, decoded once on the bus thread.
// The worker moves it along and does not look inside (FlashWorker); the handler's writer step reads it.

#include <cstdint>
#include <optional>

#include "updater/chunk_message.h"
#include "updater/release_table.h"

namespace updater {

struct UpdateJob {
  chunk::ChunkHeader header{};
  // For block 0: the downgrade target of the update it starts (none: "Success" at its end). Ignored for
  // every other block, which keeps its update's target.
  std::optional<ReleaseVersions> target;
  // The session's count of chunks handed over, this one included (UpdateSession::Accepted).
  uint64_t ticket = 0;
};

}  // namespace updater
