#pragma once
// ScopedTempDir: a private folder under /tmp for one test (or one process), removed with everything in it
// when the object goes. Made with mkdtemp; removed by walking the tree (unlink, rmdir), never through a
// shell.

#include <string>
#include <string_view>

namespace testsupport {

class ScopedTempDir {
 public:
  // Makes /tmp/<prefix>XXXXXX. Valid() tells whether that worked.
  explicit ScopedTempDir(std::string_view prefix = "updater-test.");
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  bool Valid() const { return !path_.empty(); }
  // The folder's absolute path (empty when it could not be made or is removed).
  const std::string& Path() const { return path_; }
  // Path() + "/" + name.
  std::string Join(std::string_view name) const;

  // Removes the folder and everything below it now, files first, without following links. True when nothing
  // is left (or there was nothing to remove).
  bool Remove();

 private:
  std::string path_;
};

}  // namespace testsupport
