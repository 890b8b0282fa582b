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
  Refuse(nowMs);
  return false;
}

bool ReplyLimiter::Allow(uint64_t nowMs, uint32_t source) {
  constexpr uint64_t kCapacity = uint64_t{kSourceBurst} * kCreditPerReply;
  Source& s = SourceEntry(source, nowMs);
  if (nowMs > s.lastRefillMs) {
    // Capped before the product: an entry idle long enough is full.
    const uint64_t elapsed = std::min<uint64_t>(nowMs - s.lastRefillMs, kCapacity / kSourcePerSecond + 1);
    s.credit = std::min(kCapacity, s.credit + elapsed * kSourcePerSecond);
    s.lastRefillMs = nowMs;
  }
  if (s.credit < kCreditPerReply) {
    Refuse(nowMs);
    return false;
  }
  if (!Allow(nowMs))
    return false;
  s.credit -= kCreditPerReply;
  return true;
}

ReplyLimiter::Source& ReplyLimiter::SourceEntry(uint32_t address, uint64_t nowMs) {
  Source* oldest = &sources_[0];
  for (Source& s : sources_) {
    if (s.used && s.address == address) {
      s.lastSeenMs = nowMs;
      return s;
    }
    if (!s.used || (oldest->used && s.lastSeenMs < oldest->lastSeenMs))
      oldest = &s;
  }
  *oldest = Source{.address = address,
                   .used = true,
                   .credit = uint64_t{kSourceBurst} * kCreditPerReply,
                   .lastRefillMs = nowMs,
                   .lastSeenMs = nowMs};
  return *oldest;
}

void ReplyLimiter::Refuse(uint64_t nowMs) {
  if (unreported_ == 0)
    firstUnreportedMs_ = nowMs;
  ++unreported_;
  lastRefusalMs_ = nowMs;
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
