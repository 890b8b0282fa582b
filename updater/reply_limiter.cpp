#include "updater/reply_limiter.h"

#include <algorithm>

namespace updater {

namespace {
constexpr uint64_t kCreditPerReply = 1000;
}  // namespace

ReplyLimiter::ReplyLimiter(uint32_t perSecond)
    : perSecond_(perSecond), credit_(uint64_t{perSecond} * kCreditPerReply) {}

bool ReplyLimiter::Allow(uint64_t nowMs) {
  if (TakeShared(nowMs, 0))
    return true;
  Refuse(nowMs);
  return false;
}

bool ReplyLimiter::TakeShared(uint64_t nowMs, uint64_t floor) {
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
  if (credit_ < floor + kCreditPerReply)
    return false;
  credit_ -= kCreditPerReply;
  return true;
}

bool ReplyLimiter::Allow(uint64_t nowMs, uint32_t source) {
  Source& s = SourceEntry(source, nowMs);
  if (s.credit < kCreditPerReply) {
    Refuse(nowMs);
    return false;
  }
  // Light: the source probes well below its own rate. Its budget is charged whatever the shared one says,
  // so a source held back by the shared budget does not fill up and pass for light.
  const bool light = s.credit >= uint64_t{kLightCredit} * kCreditPerReply;
  s.credit -= kCreditPerReply;
  const uint64_t reserve = uint64_t{perSecond_} * kCreditPerReply / kReserveShare;
  if (TakeShared(nowMs, light ? 0 : reserve))
    return true;
  Refuse(nowMs);
  return false;
}

uint64_t ReplyLimiter::CreditAt(const Source& s, uint64_t nowMs) {
  constexpr uint64_t kCapacity = uint64_t{kSourceBurst} * kCreditPerReply;
  if (nowMs <= s.lastRefillMs)
    return s.credit;
  // Capped before the product: an entry idle long enough is full.
  const uint64_t elapsed = std::min<uint64_t>(nowMs - s.lastRefillMs, kCapacity / kSourcePerSecond + 1);
  return std::min(kCapacity, s.credit + elapsed * kSourcePerSecond);
}

ReplyLimiter::Source& ReplyLimiter::SourceEntry(uint32_t address, uint64_t nowMs) {
  Source* free = nullptr;     // unused, or the least recently seen of those idle for kIdleMs
  Source* poorest = nullptr;  // the least credit left (the least recently seen of equals)
  uint64_t poorestCredit = 0;
  for (Source& s : sources_) {
    if (s.used && s.address == address) {
      s.credit = CreditAt(s, nowMs);
      s.lastRefillMs = std::max(s.lastRefillMs, nowMs);
      s.lastSeenMs = nowMs;
      return s;
    }
    if (!s.used || nowMs - std::min(nowMs, s.lastSeenMs) >= kIdleMs) {
      if (!free || (free->used && (!s.used || s.lastSeenMs < free->lastSeenMs)))
        free = &s;
      continue;
    }
    const uint64_t credit = CreditAt(s, nowMs);
    if (!poorest || credit < poorestCredit ||
        (credit == poorestCredit && s.lastSeenMs < poorest->lastSeenMs)) {
      poorest = &s;
      poorestCredit = credit;
    }
  }
  Source& made = free ? *free : *poorest;
  made = Source{.address = address,
                .used = true,
                .credit = uint64_t{free ? kSourceBurst : kCrowdedBurst} * kCreditPerReply,
                .lastRefillMs = nowMs,
                .lastSeenMs = nowMs};
  return made;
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
