#pragma once
// The discovery responder's reply budget and its drop report, on explicit times (milliseconds of a monotonic
// clock), so that its rules are tested without waiting.
//
// Budget: a token bucket of `perSecond` replies that refills at `perSecond` per second and starts full, so a
// probe now and then is always answered while a flood gets at most `perSecond` replies per second (plus one
// full bucket). In front of it, each source address has a small bucket of its own (kSourceBurst replies,
// refilled at kSourcePerSecond), so that one host flooding probes takes only its own share of the budget
// and every other host is still answered. The sources live in a fixed table of kSources entries, the
// least recently seen one giving way to a new source: no allocation per probe, and a flood from many
// (forged) sources still meets the shared budget. Report: the replies refused since the last report are reported in one line at most once a
// minute; a report falls due one second after the last refusal (the end of a flood) or a minute after the
// first unreported one (a flood that goes on), and never sooner than a minute after the previous report.
//
// Thread-bound: used by the responder's thread only.

#include <cstddef>
#include <cstdint>

namespace updater {

class ReplyLimiter {
 public:
  static constexpr uint64_t kReportPeriodMs = 60'000;
  static constexpr uint64_t kQuietMs = 1'000;
  static constexpr size_t kSources = 32;
  static constexpr uint32_t kSourceBurst = 5;
  static constexpr uint32_t kSourcePerSecond = 2;

  explicit ReplyLimiter(uint32_t perSecond);

  // True when a reply to `source` (an IPv4 address, any order) may go out at `nowMs`: the source's own
  // budget and the shared one both allow it, and both are charged. Otherwise the reply counts as refused.
  bool Allow(uint64_t nowMs, uint32_t source);
  // The shared budget alone.
  bool Allow(uint64_t nowMs);
  // Milliseconds from `nowMs` until a report falls due (0: due now), or -1 while nothing is unreported.
  int64_t MsUntilReport(uint64_t nowMs) const;
  // The number of refused replies to report when a report is due at `nowMs` (and starts the next period),
  // otherwise 0.
  uint64_t TakeReport(uint64_t nowMs);

  uint32_t perSecond() const { return perSecond_; }

 private:
  struct Source {
    uint32_t address = 0;
    bool used = false;
    uint64_t credit = 0;  // thousandths of a reply
    uint64_t lastRefillMs = 0;
    uint64_t lastSeenMs = 0;
  };
  // The entry of `address`, made (full) in place of the least recently seen one when it has none.
  Source& SourceEntry(uint32_t address, uint64_t nowMs);
  void Refuse(uint64_t nowMs);

  Source sources_[kSources];
  uint32_t perSecond_;
  uint64_t credit_;  // thousandths of a reply
  uint64_t lastRefillMs_ = 0;
  bool started_ = false;
  uint64_t unreported_ = 0;
  uint64_t firstUnreportedMs_ = 0;
  uint64_t lastRefusalMs_ = 0;
  bool reported_ = false;
  uint64_t lastReportMs_ = 0;
};

}  // namespace updater
