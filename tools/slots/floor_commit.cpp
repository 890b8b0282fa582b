/*
 * Decides whether the rollback floor may rise to the running image's security version and, if so,
 * swaps in a new floor file. Run only judges: it works from a finished SlotReport, reads the
 * current floor and returns at the first reason to stop, so Replace sees nothing but a number
 * strictly above that floor. Replace does all the writing, on a temporary file, so up to the
 * rename a failure leaves the old floor in force. Errors come back as an Outcome whose message
 * names the path.
 */
#include "tools/slots/floor_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "updater/image/image_trust.h"

namespace slots {

namespace {

using Result = FloorCommit::Result;

std::string SystemError(const char* what, const std::string& path, int error) {
  return std::string(what) + " " + path + ": " + std::strerror(error);
}

// "/etc/floor" gives "/etc", "/floor" gives "/" rather than an empty string, and a bare "floor"
// gives ".".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// write may take only part of the text, so the loop goes on from `done`. A signal is retried, and
// a return of 0 counts as failure so that the loop cannot spin.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes `floor` into a new file beside `floorPath`, with the old file's mode and group (a new floor: 0644
// root:root), and renames it over the floor; the folder is flushed after the rename.
FloorCommit::Outcome Replace(const std::string& floorPath, uint32_t floor) {
  const std::string folder = FolderOf(floorPath);
  mode_t mode = 0644;
  gid_t group = 0;
  struct stat old;
  // lstat does not follow a symbolic link, so a link at the floor's path keeps the defaults, and
  // the rename replaces the link, not its target.
  if (lstat(floorPath.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    mode = old.st_mode & 0777;
    group = old.st_gid;
  }
  // The temporary file must share the floor's folder because rename works only within one file
  // system. mkostemp overwrites the X's, hence the writable, terminated copy.
  std::string pattern = floorPath + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0)
    return {Result::kIoError, SystemError("cannot create a file in", folder, errno)};
  const std::string tmp = name.data();
  auto fail = [&](const char* what, int error) {
    unlink(tmp.c_str());
    return FloorCommit::Outcome{Result::kIoError, SystemError(what, tmp, error)};
  };
  const std::string text = std::to_string(floor) + "\n";
  // The data is flushed before the rename: otherwise a power cut could leave the floor's name on
  // an empty file. fchmod sets the exact mode, whatever the umask.
  if (!WriteAll(fd, text) || fchown(fd, 0, group) != 0 || fchmod(fd, mode) != 0 || fsync(fd) != 0) {
    // Saved first, since close and unlink may overwrite errno.
    const int error = errno;
    close(fd);
    return fail("cannot write", error);
  }
  if (close(fd) != 0)
    return fail("cannot write", errno);
  // What the updater would make of it: a floor it refuses would refuse every signed image.
  uint32_t check = 0;
  if (!image::ImageTrust::ReadFloor(tmp.c_str(), check) || check != floor) {
    unlink(tmp.c_str());
    return {Result::kIoError,
            "the new floor file " + tmp + " would be refused by the updater (not root's?): removed"};
  }
  if (rename(tmp.c_str(), floorPath.c_str()) != 0)
    return fail("cannot rename into place", errno);
  const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0 || fsync(dirFd) != 0) {
    const int error = errno;
    if (dirFd >= 0)
      close(dirFd);
    // The new file is already in place here, so the outcome carries the new floor although the
    // result is an error, and there is no temporary file left to remove.
    return {Result::kIoError, SystemError("renamed, but cannot flush the folder", folder, error), floor};
  }
  close(dirFd);
  return {Result::kRaised, "raised", floor};
}

}  // namespace

FloorCommit::Outcome FloorCommit::Run(const SlotReport& running, bool keysInstalled,
                                      const std::string& floorPath) {
  if (!keysInstalled)
    return {Result::kNoKeys, "no image keys installed: images are not signed"};
  uint32_t current = 0;
  // Tested before Problem(), which also reports a refused floor: the other way round the caller
  // would get kRefused and a different exit status.
  if (!running.floorUsable || !image::ImageTrust::ReadFloor(floorPath.c_str(), current))
    return {Result::kFloorRefused, "the rollback floor file " + floorPath +
                                       " is refused (damaged, or writable by others): put it right by hand"};
  if (const auto problem = running.Problem())
    return {Result::kRefused, "the running image (" + running.path + ") is not bootable: " + *problem};
  if (!running.vouching || running.vouching->kind == image::ImageTrust::Vouching::Kind::kNone)
    return {Result::kRefused, "the running image (" + running.path + ") is not signed by an installed key"};
  // With a floor of 5, version 9 goes on to Replace, while 5 stops here. A pinned release has
  // version 0, so it can never raise the floor.
  const uint32_t wanted = running.vouching->securityVersion;
  if (wanted <= current)
    return {Result::kUnchanged, "the rollback floor is already " + std::to_string(current), current};
  return Replace(floorPath, wanted);
}

}  // namespace slots
