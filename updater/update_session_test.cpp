#include "updater/update_session.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

using image::ImageError;
using Phase = UpdateSession::Phase;

chunk::ChunkHeader Chunk(uint32_t index, bool last = false) {
  return chunk::ChunkHeader{.flags = last ? chunk::kLastChunkFlag : uint8_t{0},
                            .blockIndex = index,
                            .dataLength = chunk::kDataSize};
}

ReleaseVersions Target(uint32_t settings) {
  ReleaseVersions v{};
  v.settings = settings;
  return v;
}

// idle -> receiving -> finishing -> idle, and the gate: with keys, only a block 0 outside an update.
TEST(UpdateSession, PhasesAndTheGate) {
  UpdateSession gated(true), open(false);
  EXPECT_EQ(gated.Admit(Chunk(1)), ImageError::kBlockInvalid);
  EXPECT_EQ(open.Admit(Chunk(1)), ImageError::kNone);
  EXPECT_EQ(gated.Admit(Chunk(0)), ImageError::kNone);
  gated.Accepted(Chunk(0));
  EXPECT_EQ(gated.CurrentPhase(), Phase::kReceiving);
  EXPECT_EQ(gated.Admit(Chunk(1)), ImageError::kNone);
  gated.Accepted(Chunk(1));
  gated.Accepted(Chunk(2, true));
  EXPECT_EQ(gated.CurrentPhase(), Phase::kFinishing);
  EXPECT_EQ(gated.Admit(Chunk(3)), ImageError::kBlockInvalid);  // nothing after the last chunk
  (void)gated.End(ImageError::kNone);
  EXPECT_EQ(gated.CurrentPhase(), Phase::kIdle);
  EXPECT_EQ(gated.Admit(Chunk(1)), ImageError::kBlockInvalid);
  // A stray chunk without keys does not open an update.
  open.Accepted(Chunk(5));
  EXPECT_EQ(open.CurrentPhase(), Phase::kIdle);
}

// The target is published only after an accepted update, and once; an update that a new block 0 started
// while the previous one was finishing stays open when the previous one ends.
TEST(UpdateSession, TheTargetGoesOutOnceAndOnlyOnSuccess) {
  UpdateSession s(true);
  s.Accepted(Chunk(0));
  s.Start(Target(7));
  s.Accepted(Chunk(1, true));
  const auto target = s.End(ImageError::kNone);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->settings, 7u);
  EXPECT_EQ(s.LastOutcome(), ImageError::kNone);

  s.Accepted(Chunk(0));
  s.Start(Target(8));
  s.Accepted(Chunk(1, true));
  EXPECT_FALSE(s.End(ImageError::kBadSignature));
  EXPECT_EQ(s.LastOutcome(), ImageError::kBadSignature);

  s.Accepted(Chunk(0));
  s.Start(Target(9));
  s.Accepted(Chunk(1, true));
  s.Accepted(Chunk(0));  // the next update's block 0, handed over while this one is verified
  EXPECT_TRUE(s.End(ImageError::kNone));
  EXPECT_EQ(s.CurrentPhase(), Phase::kReceiving);
  EXPECT_FALSE(s.End(ImageError::kNone));  // the target went out with the first outcome
}

}  // namespace
}  // namespace updater
