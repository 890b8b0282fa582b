#include "updater/settings_inbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/manual_one_shot.h"

namespace updater {

namespace {

class Inbox : public testing::Test {
 protected:
  bool Post(const std::string& text) {
    return inbox_.Post(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  testsupport::ManualOneShot& Timer() { return timers_.At(0); }

  // Every payload tried, in order; those starting with "no" are refused.
  std::vector<std::string> tried_;
  std::function<void()> duringApply_;
  testsupport::ManualTimers timers_;
  SettingsInbox inbox_{[this](std::span<const uint8_t> p) {
                         tried_.emplace_back(p.begin(), p.end());
                         if (duringApply_)
                           duringApply_();
                         return tried_.back().rfind("no", 0) != 0;
                       },
                       timers_.Factory()};
};

TEST_F(Inbox, OnlyTheNewestWaitingPayloadIsApplied) {
  EXPECT_TRUE(Post("first"));
  EXPECT_TRUE(Post("second, longer than the first"));
  EXPECT_TRUE(Post("third"));
  EXPECT_EQ(Timer().Starts(), 1);  // armed once, not pushed back by the later posts
  EXPECT_EQ(Timer().Interval(), SettingsInbox::kFirstMs);
  ASSERT_TRUE(Timer().Fire());
  EXPECT_EQ(tried_, std::vector<std::string>{"third"});
  EXPECT_FALSE(Timer().IsRunning());
  // The next one is applied on its own.
  EXPECT_TRUE(Post(""));
  ASSERT_TRUE(Timer().Fire());
  EXPECT_EQ(tried_, (std::vector<std::string>{"third", ""}));
}

// A refused payload changes nothing, so the newest one taken is what counts: the round goes back from the
// newest until one is taken.
TEST_F(Inbox, RefusedPayloadsLeaveTheNewestTakenOne) {
  for (const char* p : {"old", "valid", "no: not JSON", "no: level 8"})
    ASSERT_TRUE(Post(p));
  ASSERT_TRUE(Timer().Fire());
  EXPECT_EQ(tried_, (std::vector<std::string>{"no: level 8", "no: not JSON", "valid"}));
  // All refused: each is tried, nothing else happens.
  tried_.clear();
  ASSERT_TRUE(Post("no 1"));
  ASSERT_TRUE(Post("no 2"));
  ASSERT_TRUE(Timer().Fire());
  EXPECT_EQ(tried_, (std::vector<std::string>{"no 2", "no 1"}));
  EXPECT_FALSE(Timer().IsRunning());
}

// What waits is bounded: beyond kMaxWaiting payloads, or kMaxWaitingBytes, the oldest give way.
TEST_F(Inbox, TheOldestGiveWayBeyondTheBounds) {
  for (size_t i = 0; i < SettingsInbox::kMaxWaiting + 3; ++i)
    ASSERT_TRUE(Post("no " + std::to_string(i)));
  ASSERT_TRUE(Timer().Fire());
  ASSERT_EQ(tried_.size(), SettingsInbox::kMaxWaiting);
  EXPECT_EQ(tried_.front(), "no " + std::to_string(SettingsInbox::kMaxWaiting + 2));
  EXPECT_EQ(tried_.back(), "no 3");
  tried_.clear();
  const std::string big = "no" + std::string(SettingsInbox::kCapacity - 2, 'n');
  const size_t fit = SettingsInbox::kMaxWaitingBytes / SettingsInbox::kCapacity;
  ASSERT_TRUE(Post("small"));
  for (size_t i = 0; i < fit; ++i)
    ASSERT_TRUE(Post(big));
  ASSERT_TRUE(Timer().Fire());
  EXPECT_EQ(tried_, std::vector<std::string>(fit, big)) << "the small one gave way to the bytes after it";
}

TEST_F(Inbox, APayloadPostedDuringAnApplyFollowsAfterTheGap) {
  duringApply_ = [this] {
    duringApply_ = nullptr;
    EXPECT_TRUE(Post("during"));
  };
  ASSERT_TRUE(Post("before"));
  ASSERT_TRUE(Timer().Fire());
  EXPECT_TRUE(Timer().IsRunning());
  EXPECT_EQ(Timer().Interval(), SettingsInbox::kGapMs);
  ASSERT_TRUE(Timer().Fire());
  EXPECT_EQ(tried_, (std::vector<std::string>{"before", "during"}));
  EXPECT_FALSE(Timer().IsRunning());
}

TEST_F(Inbox, AnOversizedPayloadIsRefusedAndTheWaitingOneKept) {
  ASSERT_TRUE(Post("kept"));
  EXPECT_FALSE(Post(std::string(SettingsInbox::kCapacity + 1, '{')));
  EXPECT_FALSE(inbox_.Post(nullptr, 0));
  ASSERT_TRUE(Timer().Fire());
  EXPECT_EQ(tried_, std::vector<std::string>{"kept"});
  const std::string full(SettingsInbox::kCapacity, 'x');
  EXPECT_TRUE(Post(full));
  ASSERT_TRUE(Timer().Fire());
  EXPECT_EQ(tried_.back(), full);
}

// With the real timer, posts from one thread while payloads are applied on the timer's: the last one posted
// is the last one applied, and the applies are far fewer than the posts.
TEST(InboxRealTimer, TheLastPostedIsTheLastApplied) {
  std::atomic<int> applies{0};
  std::atomic<uint32_t> last{0};
  {
    SettingsInbox inbox([&](std::span<const uint8_t> p) {
      uint32_t v = 0;
      std::memcpy(&v, p.data(), sizeof v);
      last.store(v);
      applies.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));  // a large JSON text's parse
      return true;
    });
    constexpr uint32_t kPosts = 20000;
    for (uint32_t i = 1; i <= kPosts; ++i)
      ASSERT_TRUE(inbox.Post(reinterpret_cast<const uint8_t*>(&i), sizeof i));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (last.load() != kPosts && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(last.load(), kPosts);
    EXPECT_LT(applies.load(), static_cast<int>(kPosts));
  }
}

}  // namespace

}  // namespace updater
