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

// Probes at `perMs` per millisecond from `crowd` sources in turn (from 0x0B000000) over [from, to), and a
// light host probing five times 200 ms apart from `otherAt`, and one every 500 ms all along (seen before
// the crowd came): the replies each got.
struct CrowdResult {
  uint64_t crowd = 0;
  int other = 0;
  int regular = 0, regularProbes = 0;
};
CrowdResult Crowd(ReplyLimiter& l, uint32_t crowd, double perMs, uint64_t from, uint64_t to,
                  uint64_t otherAt) {
  constexpr uint32_t kOther = 0x0A4D0003, kRegular = 0x0A4D0004;
  CrowdResult r;
  uint32_t next = 0;
  for (uint64_t t = 0; t < to; ++t) {
    // The crowd's probes of each millisecond first: they take any reply the budget has before the others.
    if (t >= from) {
      const auto n = static_cast<uint64_t>(perMs * static_cast<double>(t - from + 1)) -
                     static_cast<uint64_t>(perMs * static_cast<double>(t - from));
      for (uint64_t i = 0; i < n; ++i)
        r.crowd += l.Allow(t, 0x0B000000 + next++ % crowd) ? 1 : 0;
    }
    if (t % 500 == 0) {
      const bool during = t >= from + 1000;
      const bool yes = l.Allow(t, kRegular);
      if (during) {
        r.regular += yes ? 1 : 0;
        ++r.regularProbes;
      }
    }
    if (t >= otherAt && t < otherAt + 1000 && (t - otherAt) % 200 == 0)
      r.other += l.Allow(t, kOther) ? 1 : 0;
  }
  return r;
}

// A crowd of sources taken in turn, each within its own rate, at 1,700 probes a second: it gets no more than
// the shared budget, and a new host probing during it gets its replies from the reserve the crowd cannot
// take. With more sources than the table holds, the crowd still cannot take the reserve: a host seen before
// it came keeps its replies.
TEST(ReplyLimiter, ACrowdOfSourcesLeavesLightHostsTheirReplies) {
  struct Case {
    uint32_t crowd;
    bool newHostAnswered;  // a host first seen during the crowd
  };
  for (const Case c : {Case{41, true}, Case{200, false}}) {
    SCOPED_TRACE(c.crowd);
    ReplyLimiter l(50);
    const CrowdResult r = Crowd(l, c.crowd, 1.7, 1000, 11000, 6000);
    EXPECT_LE(r.crowd, 50u * 10 + 50);
    if (c.newHostAnswered) {
      EXPECT_GE(r.other, 4);
    }
    EXPECT_GE(r.regular, r.regularProbes - 1) << r.regular << " of " << r.regularProbes;
  }
}

// Before it, with the least recently seen source giving way and every new source made full, 41 sources in
// turn took the whole budget: a crowd made again and again gets one reply per new entry and no burst.
TEST(ReplyLimiter, ASourceMadeAgainInACrowdedTableStartsWithOneReply) {
  ReplyLimiter l(1000);
  // A full table, every entry seen just now.
  for (uint32_t i = 0; i < ReplyLimiter::kSources; ++i)
    ASSERT_TRUE(l.Allow(100, 1000 + i));
  int replies = 0;
  for (int i = 0; i < 10; ++i)
    replies += l.Allow(100, 5000) ? 1 : 0;
  EXPECT_EQ(replies, static_cast<int>(ReplyLimiter::kCrowdedBurst));
  // Once the table's entries have been idle for kIdleMs, a new source takes one and starts full.
  replies = 0;
  for (int i = 0; i < 10; ++i)
    replies += l.Allow(100 + ReplyLimiter::kIdleMs, 6000) ? 1 : 0;
  EXPECT_EQ(replies, static_cast<int>(ReplyLimiter::kSourceBurst));
}

// In a crowded table the entry with the least credit left gives way: a flooder's spent one, never a light
// source that keeps probing now and then.
TEST(ReplyLimiter, TheSpentEntryGivesWayNotTheLightOne) {
  ReplyLimiter l(1000);
  constexpr uint32_t kLight = 1, kSpent = 2;
  ASSERT_TRUE(l.Allow(100, kLight));
  while (l.Allow(100, kSpent)) {
  }
  for (uint32_t i = 0; i < ReplyLimiter::kSources - 2; ++i)
    ASSERT_TRUE(l.Allow(100, 1000 + i));
  // The table is full; one new source more. The spent entry goes (made again, it has one reply, not five),
  // the light one stays with its credit.
  ASSERT_TRUE(l.Allow(101, 5000));
  int light = 0, spent = 0;
  for (int i = 0; i < 10; ++i) {
    light += l.Allow(102, kLight) ? 1 : 0;
    spent += l.Allow(102, kSpent) ? 1 : 0;
  }
  EXPECT_EQ(light, static_cast<int>(ReplyLimiter::kSourceBurst) - 1);
  EXPECT_EQ(spent, static_cast<int>(ReplyLimiter::kCrowdedBurst));
}

}  // namespace
