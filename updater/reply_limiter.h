#pragma once
// The discovery responder's reply budget and its drop report, on explicit times (milliseconds of a monotonic
// clock), so that its rules are tested without waiting.
//
// Budget: a token bucket of `perSecond` replies that refills at `perSecond` per second and starts full, so a
// probe now and then is always answered while a flood gets at most `perSecond` replies per second (plus one
// full bucket). In front of it, each source address has a small bucket of its own (kSourceBurst replies,
// refilled at kSourcePerSecond), charged for every probe it lets through, answered or not, so that one
// host flooding probes takes only its own share of the budget and every other host is still answered.
// The last fifth of the shared bucket (kReserveShare) is kept for light sources, those with at least
// kLightCredit replies of their own left (a host probing now and then; never one that probes faster than
// its rate): a crowd of flooders, each within its own rate, still cannot take the whole budget. The
// sources live in a fixed table of kSources entries (no allocation per probe). A new source takes a free
// entry or one not seen for kIdleMs, and starts full; when every entry was seen within kIdleMs (a crowd
// larger than the table, such as rotating forged sources), it takes the entry with the least credit left
// (a flooder's, never a light source's) and starts with kCrowdedBurst, so a source made again and again
// gets no fresh burst and never counts as light. Beyond the table's size a new host is not told from
// the forgers; a host seen before the crowd came keeps its replies. Report: the replies refused since the last report are reported in one line at most once a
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
  static constexpr size_t kSources = 64;
  static constexpr uint32_t kSourceBurst = 5;
  static constexpr uint32_t kCrowdedBurst = 1;
  static constexpr uint32_t kSourcePerSecond = 2;
  static constexpr uint32_t kLightCredit = 2;
  static constexpr uint32_t kReserveShare = 5;  // 1/5 of the shared budget kept for light sources
  static constexpr uint64_t kIdleMs = 5'000;

  explicit ReplyLimiter(uint32_t perSecond);

  // True when a reply to `source` (an IPv4 address, any order) may go out at `nowMs`: the source's own
  // budget and the shared one both allow it (the shared one down to its reserve unless the source is
  // light), and both are charged. Otherwise the reply counts as refused; the source's budget is charged
  // whenever it allowed the reply.
  bool Allow(uint64_t nowMs, uint32_t source);
  // The shared budget alone, reserve included.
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
  // The entry of `address`, made when it has none (see the class comment), refilled to `nowMs`.
  Source& SourceEntry(uint32_t address, uint64_t nowMs);
  // The entry's credit at `nowMs`, refilled (the entry is not changed).
  static uint64_t CreditAt(const Source& s, uint64_t nowMs);
  // One reply from the shared budget, which must keep `floor` (thousandths of a reply) after it.
  bool TakeShared(uint64_t nowMs, uint64_t floor);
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
