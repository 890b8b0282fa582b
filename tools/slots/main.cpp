// updater-slots: what runs, what is staged and what boots next on the panel, and the changes a fleet client
// makes to them: withdraw the staged image, revert to the image that ran before, commit the running one. kHelp below is the reference for
// its commands, options and exit statuses; the manual page adds the JSON keys of `status --json`.

#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/command_line.h"
#include "tools/slots/floor_commit.h"
#include "tools/slots/slots_status.h"
#include "tools/slots/withdrawal.h"

namespace {

// The statuses this file returns itself besides 0. Scripts can tell a refusal (1), where the
// panel's state forbids the change, from a failure to read or write (3); the help gives 2 to wrong
// usage.
constexpr int kExitRefused = 1;
constexpr int kExitIo = 3;

constexpr char kHelp[] =
    "Usage: updater-slots status [--json] [--ties last-booted|other]\n"
    "  or:  updater-slots withdraw\n"
    "  or:  updater-slots revert\n"
    "  or:  updater-slots commit\n"
    "The panel's two firmware partitions: the running one (header= on the kernel command line) and the\n"
    "fallback (fallback=), which an update is written into.\n"
    "\n"
    "  status    for each partition its path, version, data versions, sequence, whether its CRC-64 is\n"
    "            valid and it is bootable, and, with image keys installed, the key that signed it and its\n"
    "            security version; then which partition boots next under the boot contract and why, and\n"
    "            whether an update is open (the updater's lock tried without waiting, let go at once)\n"
    "  withdraw  make the staged image in the fallback lose to the running one whatever the boot loader's\n"
    "            tie rule (its sequence becomes the running one's minus 1); done at once when it already\n"
    "            loses or holds no image; refused while an update is open (the updater holds the lock)\n"
    "  commit    after a new image has booted: raise the rollback floor to the running image's security\n"
    "            version (never lower it; the file replaced atomically, keeping its mode and group, a\n"
    "            first one 0644 root:root); nothing without image keys\n"
    "\n"
    "Options:\n"
    "      --json                 status: one JSON object (its keys: see the manual page) (default: text)\n"
    "      --ties RULE            status: how a tie is broken, last-booted (the boot contract's) or other\n"
    "                             (default: last-booted)\n"
    "  -h, --help                 print this help and exit\n"
    "      --version              print the version and exit\n"
    "\n"
    "It reads the kernel command line at /proc/cmdline, the image key file @KEYS@ and the\n"
    "rollback floor @FLOOR@, by the updater's own rules.\n"
    "\n"
    "Exit status:\n"
    "  0  done (status printed; withdrawn or already withdrawn; reverted or already booting next; floor\n"
    "     raised, already there, or no keys)\n"
    "  1  refused: an update is open, there is no running image, header= and fallback= name one\n"
    "     partition, (revert) the fallback's image is not bootable, or (commit) the running image is not\n"
    "     bootable or not signed\n"
    "  2  wrong usage\n"
    "  3  the command line does not name both partitions, or (withdraw, revert, commit) a partition or the\n"
    "     floor cannot be read or written (a floor file the updater refuses, damaged or writable by\n"
    "     others, counts as unreadable); status shows an unreadable partition as such and exits 0\n";

// Puts the built-in default paths into the help, so the text follows SlotsPaths. The counts 6 and
// 7 are the lengths of the two markers. Both markers must stay in kHelp: if one is gone, find
// returns npos and replace throws, which during static initialization ends the program before
// main.
std::string HelpText() {
  std::string help = kHelp;
  const slots::SlotsPaths paths = slots::SlotsPaths::Defaults();
  help.replace(help.find("@KEYS@"), 6, paths.imageKeys);
  help.replace(help.find("@FLOOR@"), 7, paths.rollbackFloor);
  return help;
}

// Must stay above kCli: objects in one file are initialized in order of definition, and kCli is
// given a pointer into this string. Being const and static, the string keeps that pointer valid
// for the whole run.
const std::string kHelpText = HelpText();
const tools::CommandLine kCli("updater-slots", kHelpText.c_str());

// Numbered from kLongOnly upwards because neither option has a one-letter form.
enum OptionId { kOptJson = tools::CommandLine::kLongOnly, kOptTies };

// The command's options; none to go on, or the exit status to end with.
std::optional<int> ParseOptions(int argc, char** argv, bool allowStatusOptions, bool& json,
                                image::TieRule& ties) {
  // Handles one option at a time for Parse and reports a bad one by filling `error` and returning
  // false. It writes straight into the caller's `json` and `ties`, which keep their defaults when
  // the option is absent.
  auto take = [&](int id, const char* v, std::string& error) {
    // Both options are declared for every command and turned down here, so "commit --json" gets a
    // message that says where the option belongs.
    if (!allowStatusOptions) {
      error = std::string("option '--") + (id == kOptJson ? "json" : "ties") + "' is for status only";
      return false;
    }
    // Settled before `v` is looked at, because --json is declared without a value and only --ties
    // has one to compare.
    if (id == kOptJson) {
      json = true;
      return true;
    }
    if (std::strcmp(v, "last-booted") == 0) {
      ties = image::TieRule::kLastBooted;
      return true;
    }
    if (std::strcmp(v, "other") == 0) {
      ties = image::TieRule::kOther;
      return true;
    }
    error = "--ties wants last-booted or other, not '" + std::string(v) + "'";
    return false;
  };
  std::vector<char*> words;
  if (auto done = kCli.Parse(argc, argv, {{"json", false, kOptJson}, {"ties", true, kOptTies}}, take, words))
    return done;
  // No command takes operands: "withdraw now" ends here as wrong usage and changes nothing.
  if (!words.empty())
    return kCli.UsageError("unexpected word '" + std::string(words[0]) + "'");
  return std::nullopt;
}

// An unreadable or unbootable partition is part of the printed status and still gives 0. What
// counts as failure is the output: stdout is buffered, so a full disk or closed pipe may show only
// at the flush, and the status is then 3.
int Status(const slots::SlotsStatus& s, bool json) {
  if (json)
    std::printf("%s\n", s.Json().c_str());
  else
    std::fputs(s.Text().c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : kExitIo;
}

// Maps the outcome to a line on stdout and a status. Finding the image already withdrawn is
// success too, so a client can repeat the command without handling that case. Unlike Revert it
// loads no trust: the image is only made to lose, so who signed it does not matter.
int Withdraw(const std::string& running, const std::string& fallback) {
  using Result = slots::Withdrawal::Result;
  const slots::Withdrawal::Outcome o = slots::Withdrawal::Run(running, fallback);
  switch (o.result) {
    case Result::kWithdrawn:
      std::printf("withdrawn: %s now carries sequence %u, below the running image's\n", fallback.c_str(),
                  o.sequence);
      return 0;
    case Result::kAlreadyWithdrawn:
      std::printf("already withdrawn: %s\n", o.message.c_str());
      return 0;
    case Result::kUpdateOpen:
    case Result::kRefused:
      return kCli.Fail(kExitRefused, o.message);
    // The enum is shared with Revert. Its values are listed here instead of a default, so that a
    // compiler can warn when a new result is added and not handled; they end with the I/O status.
    case Result::kReverted:
    case Result::kAlreadyReverted:
    case Result::kIoError:
      break;
  }
  return kCli.Fail(kExitIo, o.message);
}

// Loads the trust files because the fallback is about to be booted: its image has to pass the same
// key and floor check as at boot, or the result is a refusal with status 1.
int Revert(const slots::SlotsPaths& paths, const std::string& running, const std::string& fallback) {
  using Result = slots::Withdrawal::Result;
  const image::ImageTrust trust = image::ImageTrust::Load(paths.imageKeys, paths.rollbackFloor);
  const slots::Withdrawal::Outcome o =
      slots::Withdrawal::Revert(running, fallback, trust, paths.rollbackFloor);
  switch (o.result) {
    case Result::kReverted:
      std::printf("reverted: %s now carries sequence %u, above the running image's: it boots next\n",
                  fallback.c_str(), o.sequence);
      return 0;
    case Result::kAlreadyReverted:
      std::printf("already reverted: %s\n", o.message.c_str());
      return 0;
    case Result::kUpdateOpen:
    case Result::kRefused:
      return kCli.Fail(kExitRefused, o.message);
    case Result::kWithdrawn:
    case Result::kAlreadyWithdrawn:
    case Result::kIoError:
      break;
  }
  return kCli.Fail(kExitIo, o.message);
}

// Works from the examination already in `s`, so the running partition is not read a second time.
// Having nothing to raise, or no keys at all, is status 0, which lets a client run commit after
// every boot.
int Commit(const slots::SlotsStatus& s, const std::string& floorPath) {
  using Result = slots::FloorCommit::Result;
  const slots::FloorCommit::Outcome o = slots::FloorCommit::Run(s.Running(), s.KeysInstalled(), floorPath);
  switch (o.result) {
    case Result::kRaised:
      std::printf("committed: rollback floor raised to %u (%s)\n", o.floor, floorPath.c_str());
      return 0;
    case Result::kUnchanged:
    case Result::kNoKeys:
      std::printf("nothing to commit: %s\n", o.message.c_str());
      return 0;
    case Result::kRefused:
      return kCli.Fail(kExitRefused, o.message);
    // A refused floor file shares status 3 with I/O errors rather than 1: the image is not at
    // fault, and the file has to be mended by hand first.
    case Result::kFloorRefused:
    case Result::kIoError:
      break;
  }
  return kCli.Fail(kExitIo, o.message);
}

}  // namespace

int main(int argc, char** argv) {
  // Receives the command word and what follows it. When ParseCommandWord gives no status to end
  // with, words[0] is the command, and the whole list then serves ParseOptions as its argv, with
  // the command in the program name's place.
  std::vector<char*> words;
  if (auto done =
          kCli.ParseCommandWord(argc, argv, words, "no command given (status, withdraw, revert or commit)"))
    return *done;
  const std::string_view cmd = words[0];
  if (cmd != "status" && cmd != "withdraw" && cmd != "revert" && cmd != "commit")
    return kCli.UsageError("unknown command '" + std::string(cmd) + "'");
  bool json = false;
  image::TieRule ties = image::TieRule::kLastBooted;
  // Usage is settled in full before the log is opened or a partition read, so a mistyped option
  // has no side effects.
  if (auto done = ParseOptions(static_cast<int>(words.size()), words.data(), cmd == "status", json, ties))
    return *done;
  // The image library's own lines about damaged key or floor files, on standard error; nothing lesser.
  openlog("updater-slots", LOG_PERROR, LOG_USER);
  setlogmask(LOG_UPTO(LOG_WARNING));
  const slots::SlotsPaths paths = slots::SlotsPaths::Defaults();
  // Withdraw is passed neither trust file, so it skips this first reading and keeps the mask at
  // warnings.
  if (cmd != "withdraw") {
    // The trust files read once with their lines on; every check reads the floor again, silently.
    (void)image::ImageTrust::Load(paths.imageKeys, paths.rollbackFloor);
    uint32_t floor = 0;
    (void)image::ImageTrust::ReadFloor(paths.rollbackFloor.c_str(), floor);
    // From here only critical lines and worse get out. Without this, each later reading of a
    // damaged key file could repeat the same warning on standard error.
    setlogmask(LOG_UPTO(LOG_CRIT));
  }
  std::string error;
  // These two need just the two partition paths and leave the examination to Withdrawal, so they
  // branch off before the full status is read.
  if (cmd == "withdraw" || cmd == "revert") {
    std::string running, fallback;
    if (!slots::SlotsStatus::ReadPaths(paths.cmdline, running, fallback, error))
      return kCli.Fail(kExitIo, error);
    return cmd == "withdraw" ? Withdraw(running, fallback) : Revert(paths, running, fallback);
  }
  slots::SlotsStatus status;
  // Fails when the kernel command line does not name both partitions. A partition that cannot be
  // read does not fail here but is recorded in its report. For commit `ties` is still the default,
  // as ParseOptions refused the option.
  if (!slots::SlotsStatus::Read(paths, ties, status, error))
    return kCli.Fail(kExitIo, error);
  if (cmd == "status")
    return Status(status, json);
  return Commit(status, paths.rollbackFloor);
}
