#pragma once
// SlotsStatus: the two firmware partitions of the panel as the kernel command line names them (running:
// "header=", fallback: "fallback="), each judged by SlotReport, and which of them boots next under the boot
// contract and why. Text for people and one JSON object for programs (the keys listed in the manual page
// are stable). A value type; Read is reentrant.

#include <cstdint>
#include <optional>
#include <string>

#include "tools/slots/slot_report.h"
#include "updater/image/boot_contract.h"

namespace slots {

// Where the tool reads the partitions' names and the image trust: the device's paths are the build's
// settings, as the updater's own (/proc/cmdline, UPDATER_IMAGE_KEYS, UPDATER_ROLLBACK_FLOOR).
struct SlotsPaths {
  std::string cmdline;
  std::string imageKeys;
  std::string rollbackFloor;
  static SlotsPaths Defaults();
};

class SlotsStatus {
 public:
  // The partitions' paths from the command line: false, with `error` saying why, when it does not name
  // both usably (each within image::kPartitionPathCapacity).
  [[nodiscard]] static bool ReadPaths(const std::string& cmdline, std::string& running, std::string& fallback,
                                      std::string& error);
  // Reads the command line and both partitions, and tries the update lock (taken and released at once, never
  // waited for). False, with `error` saying why, when the command line does
  // not name both partitions usably; a partition that cannot be read is part of the status.
  [[nodiscard]] static bool Read(const SlotsPaths& paths, image::TieRule ties, SlotsStatus& out,
                                 std::string& error);

  // Which partition boots next, and a short stable reason ("running newer", "fallback newer",
  // "tie: last booted", "tie: other", "fallback not bootable", "running not bootable", "neither bootable",
  // "header= and fallback= name the same partition").
  image::BootChoice Choice() const { return choice_; }
  const char* BootsNext() const;  // "running", "fallback" or "neither"
  const char* Reason() const;

  const SlotReport& Running() const { return running_; }
  const SlotReport& Fallback() const { return fallback_; }
  bool KeysInstalled() const { return keysInstalled_; }
  // Whether an update is open (the updater holds the fallback's lock); none when the fallback cannot be
  // opened to try it.
  std::optional<bool> UpdateOpen() const { return updateOpen_; }

  std::string Json() const;
  std::string Text() const;

 private:
  SlotReport running_, fallback_;
  image::TieRule ties_ = image::TieRule::kLastBooted;
  image::BootChoice choice_ = image::BootChoice::kNeither;
  bool keysInstalled_ = false;
  size_t keyCount_ = 0;
  std::string keysPath_;
  std::optional<uint32_t> floor_;  // none: no floor file, or one that cannot be used
  bool floorUsable_ = true;
  std::optional<bool> updateOpen_;
};

}  // namespace slots
