#include "updater/reply_limiter.h"

#include <gtest/gtest.h>

namespace {

using updater::ReplyLimiter;

TEST(ReplyLimiter, BudgetStartsFullAndRefillsAtTheRate) {
  ReplyLimiter l(50);
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE(l.Allow(1000)) << i;
  EXPECT_FALSE(l.Allow(1000));
  EXPECT_FALSE(l.Allow(1019));  // 19 ms give 0.95 of a reply
  EXPECT_TRUE(l.Allow(1020));
  EXPECT_FALSE(l.Allow(1020));
  // After a long pause the bucket is full again, no more.
  int allowed = 0;
  while (l.Allow(1'000'000'000))
    ++allowed;
  EXPECT_EQ(allowed, 50);
}

TEST(ReplyLimiter, FloodGetsTheRatePlusOneBucket) {
  ReplyLimiter l(50);
  int allowed = 0;
  for (uint64_t t = 5000; t < 15000; ++t) {  // a probe every millisecond for 10 s
    allowed += l.Allow(t) ? 1 : 0;
    allowed += l.Allow(t) ? 1 : 0;
  }
  EXPECT_GE(allowed, 540);
  EXPECT_LE(allowed, 550);
}

// Two probes every millisecond from `from` to `to` (both included); the number refused.
uint64_t Flood(ReplyLimiter& l, uint64_t from, uint64_t to) {
  uint64_t refused = 0;
  for (uint64_t t = from; t <= to; ++t)
    refused += (l.Allow(t) ? 0 : 1) + (l.Allow(t) ? 0 : 1);
  return refused;
}

TEST(ReplyLimiter, ReportsAtTheEndOfAFloodAndAtMostOnceAMinute) {
  ReplyLimiter l(2);
  EXPECT_EQ(l.MsUntilReport(0), -1);
  uint64_t refused = Flood(l, 0, 2000);
  EXPECT_EQ(l.MsUntilReport(2000), 1000);
  EXPECT_EQ(l.TakeReport(2999), 0u);
  EXPECT_EQ(l.TakeReport(3000), refused);
  EXPECT_EQ(l.MsUntilReport(3000), -1);

  // A second flood soon after waits for the minute since the first report.
  refused = Flood(l, 10000, 10500);
  EXPECT_EQ(l.MsUntilReport(11500), 63000 - 11500);
  EXPECT_EQ(l.TakeReport(62999), 0u);
  EXPECT_EQ(l.TakeReport(63000), refused);

  // A flood that goes on is reported once a minute.
  uint64_t reports = 0, reported = 0;
  refused = 0;
  uint64_t last = 0;
  for (uint64_t t = 100'000; t < 400'000; t += 5) {
    refused += l.Allow(t) ? 0 : 1;
    if (const uint64_t n = l.TakeReport(t)) {
      if (reports > 0) {
        EXPECT_GE(t - last, ReplyLimiter::kReportPeriodMs);
      }
      last = t;
      ++reports;
      reported += n;
    }
  }
  EXPECT_EQ(reports, 4u);  // at 160, 220, 280 and 340 s: a minute after its first refusal, then each minute
  reported += l.TakeReport(400'000 + 60'000);
  EXPECT_EQ(reported, refused);
}

// One host floods (a probe every millisecond for 10 s); another probes five times during it and gets every
// reply, the flooder only its own small share.
TEST(ReplyLimiter, OneSourceFloodingLeavesTheOthersTheirReplies) {
  ReplyLimiter l(50);
  constexpr uint32_t kFlooder = 0x0A4D0001, kOther = 0x0A4D0003;
  int flooder = 0, other = 0;
  for (uint64_t t = 1000; t < 11000; ++t) {
    flooder += l.Allow(t, kFlooder) ? 1 : 0;
    if (t % 2000 == 500)
      other += l.Allow(t, kOther) ? 1 : 0;
  }
  EXPECT_EQ(other, 5);
  // The burst, then the source's rate over 10 s.
  EXPECT_GE(flooder, 5 + 19);
  EXPECT_LE(flooder, 5 + 20);
}

// Many sources at once still meet the shared budget.
TEST(ReplyLimiter, ManySourcesShareTheBudget) {
  ReplyLimiter l(50);
  int allowed = 0;
  for (uint32_t source = 0; source < 200; ++source)
    allowed += l.Allow(5000, 0x0A000000 + source) ? 1 : 0;
  EXPECT_EQ(allowed, 50);
  EXPECT_EQ(l.TakeReport(6000), 150u);  // the refused ones, counted as before
}

// The table holds the most recently seen kSources sources: one that keeps probing keeps its spent budget
// however many others come by, and the least recently seen one gives way to a new source.
TEST(ReplyLimiter, TheLeastRecentlySeenSourceGivesWay) {
  ReplyLimiter l(1000);
  constexpr uint32_t kSpent = 1;
  auto exhaust = [&](uint32_t source, uint64_t t) {
    while (l.Allow(t, source)) {
    }
  };
  exhaust(kSpent, 100);
  // kSources - 1 other sources, the spent one probing (refused) between them: it stays in the table.
  for (uint32_t i = 0; i < 3 * ReplyLimiter::kSources; ++i) {
    EXPECT_TRUE(l.Allow(100, 1000 + i % (ReplyLimiter::kSources - 1)));
    EXPECT_FALSE(l.Allow(100, kSpent)) << i;
  }
  // One more new source than the table holds besides it: the spent one is the least recently seen.
  for (uint32_t i = 0; i < ReplyLimiter::kSources; ++i)
    EXPECT_TRUE(l.Allow(101, 5000 + i));
  EXPECT_TRUE(l.Allow(101, kSpent)) << "made again, full";
}

}  // namespace
