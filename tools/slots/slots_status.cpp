/*
 * Takes the kernel command line as its starting point, examines the two partitions it names and
 * reports which one boots next and why. Read gathers everything into a local object: the paths,
 * the image trust, the floor, the state of the update lock, a report on each partition and finally
 * the boot choice. It hands that object over only at the end, so a failed call leaves the caller's
 * status as it was. The const methods then work from this snapshot without touching the partitions
 * again: BootsNext and Reason turn it into words, and Json and Text build their output around
 * those.
 */
#include "tools/slots/slots_status.h"

#include <sys/stat.h>
#include <cstdio>

#include "platform/partition_lock.h"
#include "tools/common/json_line.h"
#include "updater/image/boot_params.h"
#include "updater/image/geometry.h"

namespace slots {

namespace {

// Two lower-case digits per byte, high half first, so 0xA5 gives "a5" and 0x0A keeps its zero as
// "0a".
std::string Hex(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// Each key is written on both branches, with null where there is nothing to tell, so a program can
// rely on the same set of keys for an empty partition.
tools::JsonLine PartJson(const SlotReport& r) {
  tools::JsonLine j;
  j.Text("path", r.path);
  if (r.hasImage) {
    j.Text("version", r.Version())
        .Text("version_text", r.VersionText())
        .Number("sequence", r.header.sequence());
  } else {
    j.Null("version").Null("version_text").Null("sequence");
  }
  j.Bool("crc64_valid", r.crc64Valid).Bool("bootable", r.candidate.bootable);
  if (const auto problem = r.Problem())
    j.Text("problem", *problem);
  else
    j.Null("problem");
  if (r.hasImage) {
    tools::JsonLine versions;
    // Zero values are listed here too, unlike in PartText, which leaves them out.
    for (size_t i = 0; i < image::FirmwareHeader::kDataVersionCount; ++i)
      versions.Number(image::kDataVersionNames[i], r.header.dataVersion(i));
    j.Object("data_versions", versions);
  } else {
    j.Null("data_versions");
  }
  using Kind = image::ImageTrust::Vouching::Kind;
  // A report without a vouching result is treated like one that no key vouches for, which keeps
  // the tests below free of a null check.
  const Kind kind = r.vouching ? r.vouching->kind : Kind::kNone;
  if (kind == Kind::kSigned)
    j.Number("signed_by", r.vouching->keyLine);
  else
    j.Null("signed_by");
  // Both a signed and a pinned image have a security version; only the signed one has a key line.
  if (kind != Kind::kNone)
    j.Number("security_version", r.vouching->securityVersion);
  else
    j.Null("security_version");
  j.Bool("pinned", kind == Kind::kPinned);
  // The key id comes from the image's own trailer and does not depend on the vouching, so it can
  // appear while signed_by is null.
  if (r.trailer)
    j.Text("key_id", Hex(r.trailer->keyId.data(), r.trailer->keyId.size()));
  else
    j.Null("key_id");
  return j;
}

void PartText(std::string& out, const char* role, const char* word, const SlotReport& r, bool keys) {
  char line[512];
  std::snprintf(line, sizeof line, "%-9s %s (%s)\n", role, r.path.c_str(), word);
  out += line;
  // Without a readable image there are no header values to print, so the part ends after its path
  // and the problem.
  if (r.readError != 0 || !r.hasImage) {
    out += "  " + r.Problem().value_or("no image") + "\n";
    return;
  }
  const auto problem = r.Problem();
  std::snprintf(line, sizeof line, "  version %s (%s), sequence %u, CRC-64 %s, %s%s\n", r.Version().c_str(),
                r.VersionText().c_str(), r.header.sequence(), r.crc64Valid ? "valid" : "INVALID",
                problem ? "not bootable: " : "bootable", problem ? problem->c_str() : "");
  out += line;
  // With no keys installed the line is left out, since Text already says that images are not
  // signed.
  if (keys && r.vouching) {
    using Kind = image::ImageTrust::Vouching::Kind;
    if (r.vouching->kind == Kind::kSigned)
      std::snprintf(line, sizeof line,
                    "  signed by the key on line %d of the key file, security version %u\n",
                    r.vouching->keyLine, r.vouching->securityVersion);
    else if (r.vouching->kind == Kind::kPinned)
      std::snprintf(line, sizeof line, "  the pinned digest of its release, security version 0\n");
    else
      std::snprintf(line, sizeof line, "  signed by no installed key\n");
    out += line;
  }
  std::string versions;
  for (size_t i = 0; i < image::FirmwareHeader::kDataVersionCount; ++i) {
    // Zero is taken as "not given"; when all of them are zero the line reads "none given".
    if (r.header.dataVersion(i) == 0)
      continue;
    // Each entry brings its own leading space; a value of 31 is added as "=0x1F" after its name.
    std::snprintf(line, sizeof line, " %s=0x%X", image::kDataVersionNames[i], r.header.dataVersion(i));
    versions += line;
  }
  out += "  data versions:" + (versions.empty() ? std::string(" none given") : versions) + "\n";
}

}  // namespace

SlotsPaths SlotsPaths::Defaults() {
  // The values are matched to the members by position, and all three are strings, so reordering
  // SlotsPaths would swap them without a compile error.
  return {image::kCmdlinePath, UPDATER_IMAGE_KEYS_PATH, UPDATER_ROLLBACK_FLOOR_PATH};
}

bool SlotsStatus::ReadPaths(const std::string& cmdline, std::string& running, std::string& fallback,
                            std::string& error) {
  // Both words are read into local buffers first, so the caller's strings change only when both
  // were found.
  char header[image::kPartitionPathCapacity], spare[image::kPartitionPathCapacity];
  if (!image::ReadBootParameter(cmdline.c_str(), image::kHeaderWord, header, sizeof header)) {
    error = "the kernel command line " + cmdline + " names no running partition (header=)";
    return false;
  }
  if (!image::ReadBootParameter(cmdline.c_str(), image::kFallbackWord, spare, sizeof spare)) {
    error = "the kernel command line " + cmdline + " names no fallback partition (fallback=)";
    return false;
  }
  running = header;
  fallback = spare;
  return true;
}

bool SlotsStatus::Read(const SlotsPaths& paths, image::TieRule ties, SlotsStatus& out, std::string& error) {
  std::string header, fallback;
  if (!ReadPaths(paths.cmdline, header, fallback, error))
    return false;
  // Loaded once, so both partitions are judged by the same keys.
  const image::ImageTrust trust = image::ImageTrust::Load(paths.imageKeys, paths.rollbackFloor);
  SlotsStatus s;
  s.ties_ = ties;
  s.keysInstalled_ = trust.Installed();
  s.keyCount_ = trust.KeyCount();
  s.keysPath_ = paths.imageKeys;
  struct stat st;
  // Three outcomes: no floor file leaves floorUsable_ true and floor_ empty, a good file sets
  // both, and a refused file makes floorUsable_ false with floor_ empty. lstat does not follow
  // links, so a dangling link counts as a file that is there and goes on to ReadFloor.
  if (!paths.rollbackFloor.empty() && lstat(paths.rollbackFloor.c_str(), &st) == 0) {
    uint32_t floor = 0;
    s.floorUsable_ = image::ImageTrust::ReadFloor(paths.rollbackFloor.c_str(), floor);
    if (s.floorUsable_)
      s.floor_ = floor;
  }
  {
    // The inner scope gives the lock back before the partitions are examined, so updateOpen_
    // describes the moment of the try. On kFailed it stays empty, meaning unknown.
    platform::PartitionLock lock;
    switch (lock.TryLock(fallback.c_str())) {
      case platform::PartitionLock::Result::kLocked:
        s.updateOpen_ = false;
        break;
      case platform::PartitionLock::Result::kBusy:
        s.updateOpen_ = true;
        break;
      case platform::PartitionLock::Result::kFailed:
        break;
    }
  }
  s.running_ = SlotReport::Examine(header, trust, paths.rollbackFloor);
  s.fallback_ = SlotReport::Examine(fallback, trust, paths.rollbackFloor);
  // header= and fallback= naming one partition (the same path, or two names of one device or file) is a
  // misconfiguration: an update would overwrite the running image, so the fallback counts as not bootable.
  struct stat a, b;
  // Two device nodes for one block device have different inodes but the same st_rdev, hence the
  // separate rule for block devices. stat follows links, so a link to the running partition is
  // recognised as well.
  s.fallback_.sameAsRunning =
      header == fallback ||
      (stat(header.c_str(), &a) == 0 && stat(fallback.c_str(), &b) == 0 &&
       (S_ISBLK(a.st_mode) && S_ISBLK(b.st_mode) ? a.st_rdev == b.st_rdev
                                                 : a.st_dev == b.st_dev && a.st_ino == b.st_ino));
  // Must come before ChooseBoot, which decides from this flag.
  if (s.fallback_.sameAsRunning)
    s.fallback_.candidate.bootable = false;
  s.choice_ = image::ChooseBoot(s.running_.candidate, s.fallback_.candidate, ties);
  out = std::move(s);
  return true;
}

const char* SlotsStatus::BootsNext() const {
  // The running partition is passed to ChooseBoot as the first candidate, so kLastBooted means
  // "running" and kOther means "fallback".
  switch (choice_) {
    case image::BootChoice::kLastBooted:
      return "running";
    case image::BootChoice::kOther:
      return "fallback";
    case image::BootChoice::kNeither:
      break;
  }
  return "neither";
}

const char* SlotsStatus::Reason() const {
  const image::BootCandidate& r = running_.candidate;
  const image::BootCandidate& f = fallback_.candidate;
  // Tested first because Read also clears the fallback's bootable flag in this case, and a later
  // test would give the less exact reason.
  if (fallback_.sameAsRunning)
    return "header= and fallback= name the same partition";
  if (!r.bootable && !f.bootable)
    return "neither bootable";
  if (!f.bootable)
    return "fallback not bootable";
  if (!r.bootable)
    return "running not bootable";
  // From here on both are bootable and the sequences decide, for example 42 in the fallback
  // against 41 running.
  if (image::SequenceNewer(f.sequence, r.sequence))
    return "fallback newer";
  if (image::SequenceNewer(r.sequence, f.sequence))
    return "running newer";
  // Neither is newer: the sequences are equal or exactly 2^31 apart, and the tie rule given to
  // Read decides.
  return ties_ == image::TieRule::kOther ? "tie: other" : "tie: last booted";
}

std::string SlotsStatus::Json() const {
  tools::JsonLine j;
  j.Object("running", PartJson(running_))
      .Object("fallback", PartJson(fallback_))
      .Text("boots_next", BootsNext())
      .Text("reason", Reason())
      .Text("ties", ties_ == image::TieRule::kOther ? "other" : "last-booted")
      .Bool("keys_installed", keysInstalled_)
      .Number("key_count", keyCount_);
  // Null stands for a missing file as well as a refused one; rollback_floor_usable tells them
  // apart.
  if (floor_)
    j.Number("rollback_floor", *floor_);
  else
    j.Null("rollback_floor");
  j.Bool("rollback_floor_usable", floorUsable_);
  if (updateOpen_)
    j.Bool("update_open", *updateOpen_);
  else
    j.Null("update_open");
  return j.Dump();
}

std::string SlotsStatus::Text() const {
  std::string out;
  PartText(out, "running", "header=", running_, keysInstalled_);
  PartText(out, "fallback", "fallback=", fallback_, keysInstalled_);
  out += std::string("boots next: ") + BootsNext() + " (" + Reason() + ")\n";
  // The optional is tested for a value first; only then does its content say open or not.
  if (!updateOpen_)
    out += "update: unknown (the fallback cannot be opened)\n";
  else
    out += *updateOpen_ ? "update: open (the updater holds the fallback partition's lock)\n"
                        : "update: none open\n";
  char line[512];
  if (!keysInstalled_) {
    std::snprintf(line, sizeof line, "image keys: none installed (%s): images are not signed\n",
                  keysPath_.c_str());
  } else if (!floorUsable_) {
    std::snprintf(line, sizeof line, "image keys: %zu usable in %s; rollback floor file refused\n", keyCount_,
                  keysPath_.c_str());
  } else {
    // With keys but no floor file the floor is shown as 0.
    std::snprintf(line, sizeof line, "image keys: %zu usable in %s; rollback floor %u\n", keyCount_,
                  keysPath_.c_str(), floor_.value_or(0));
  }
  out += line;
  return out;
}

}  // namespace slots
