#include "updater/reply_limiter.h"

#include <algorithm>

namespace updater {

namespace {
constexpr uint64_t kCreditPerReply = 1000;
}  // namespace

ReplyLimiter::ReplyLimiter(uint32_t perSecond)
    : perSecond_(perSecond), credit_(uint64_t{perSecond} * kCreditPerReply) {}

bool ReplyLimiter::Allow(uint64_t nowMs) {
  const uint64_t capacity = uint64_t{perSecond_} * kCreditPerReply;
  if (!started_) {
    started_ = true;
    lastRefillMs_ = nowMs;
  }
  if (nowMs > lastRefillMs_) {
    // A bucket that has been idle long enough is simply full: no product of a long pause can overflow.
    const uint64_t elapsed = std::min<uint64_t>(nowMs - lastRefillMs_, kCreditPerReply);
    credit_ = std::min(capacity, credit_ + elapsed * perSecond_);
    lastRefillMs_ = nowMs;
  }
  if (credit_ >= kCreditPerReply) {
    credit_ -= kCreditPerReply;
    return true;
  }
  if (unreported_ == 0)
    firstUnreportedMs_ = nowMs;
  ++unreported_;
  lastRefusalMs_ = nowMs;
  return false;
}

int64_t ReplyLimiter::MsUntilReport(uint64_t nowMs) const {
  if (unreported_ == 0)
    return -1;
  uint64_t due = std::min(lastRefusalMs_ + kQuietMs, firstUnreportedMs_ + kReportPeriodMs);
  if (reported_)
    due = std::max(due, lastReportMs_ + kReportPeriodMs);
  return due > nowMs ? static_cast<int64_t>(due - nowMs) : 0;
}

uint64_t ReplyLimiter::TakeReport(uint64_t nowMs) {
  if (MsUntilReport(nowMs) != 0)
    return 0;
  const uint64_t n = unreported_;
  unreported_ = 0;
  reported_ = true;
  lastReportMs_ = nowMs;
  return n;
}

}  // namespace updater
