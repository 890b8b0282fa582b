#include "tests/support/scoped_temp_dir.h"

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace testsupport {
namespace {

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
  // Depth first: a folder's entries are gone before the folder itself comes.
  const bool folder = type == FTW_DP || type == FTW_D || type == FTW_DNR;
  return (folder ? rmdir(path) : unlink(path)) == 0 ? 0 : -1;
}

}  // namespace

ScopedTempDir::ScopedTempDir(std::string_view prefix) {
  std::string pattern = "/tmp/" + std::string(prefix) + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) != nullptr)
    path_ = buffer.data();
}

ScopedTempDir::~ScopedTempDir() {
  Remove();
}

std::string ScopedTempDir::Join(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

bool ScopedTempDir::Remove() {
  if (path_.empty())
    return true;
  if (nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) != 0)
    return false;
  path_.clear();
  return true;
}

}  // namespace testsupport
