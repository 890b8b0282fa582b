#include "updater/block_hasher.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "tests/support/update_test_support.h"
#include "util/named_thread.h"

namespace updater {
namespace {

using image::ImageCheck;
using image::kBlockSize;

// The blocks handed over are summed in order, each once (the CRC-64 tells; the digests come from the same
// feed), by the thread or (without one) by Add itself: the
// result is the check of the same bytes fed directly. A restart starts over; a dropped check gives nothing.
TEST(BlockHasher, GivesTheCheckOfTheBlocksAddedWithOrWithoutItsThread) {
  const image::ImageTrust noKeys;
  const auto img = updtest::MakeImage(9);
  ImageCheck direct(noKeys);
  direct.Update(img.data(), img.size());

  for (const bool threadMade : {true, false}) {
    SCOPED_TRACE(threadMade ? "thread" : "no thread");
    if (!threadMade)
      util::NamedThread::SetCreateForTesting(
          [](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; });
    BlockHasher hasher;
    hasher.Restart(noKeys);
    util::NamedThread::SetCreateForTesting(nullptr);
    EXPECT_NE(hasher.Finished(), nullptr);
    // Half an update, then a new one from its first block: only the second counts.
    for (uint32_t i = 0; i < 50; ++i)
      hasher.Add(img.data() + static_cast<size_t>(i) * kBlockSize);
    hasher.Restart(noKeys);
    // A block handed over is the hasher's: the caller's buffer is reused at once.
    std::vector<uint8_t> block(kBlockSize);
    for (uint32_t i = 0; i < image::kBlockCount; ++i) {
      std::copy_n(img.begin() + static_cast<std::ptrdiff_t>(i) * kBlockSize, kBlockSize, block.begin());
      hasher.Add(block.data());
      std::fill(block.begin(), block.end(), 0xA5);
    }
    ImageCheck* const received = hasher.Finished();
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->Crc64(), direct.Crc64());
    EXPECT_EQ(received->Finish(), image::ImageError::kNone);
    hasher.Drop();
    EXPECT_EQ(hasher.Finished(), nullptr);
    hasher.Add(img.data());  // nothing to feed after a drop
    EXPECT_EQ(hasher.Finished(), nullptr);
  }
}

}  // namespace
}  // namespace updater
