// Storage files with arbitrary contents: reading them must fail cleanly or return exactly what was stored.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_storage.h"
#include "tests/support/scoped_temp_dir.h"

namespace {
const std::string& Folder() {
  static const testsupport::ScopedTempDir temp("fuzz_storage_");
  static const std::string folder = temp.Valid() ? temp.Path() : "/tmp";
  return folder;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform;
  SetFileStorageFolder(Folder());
  const std::string path = Folder() + "/record.cfg";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr)
    return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  StorageInfo info{};
  if (GetFileStorageInfo("record.cfg", &info, 0) && info.present && info.size <= (1u << 20)) {
    std::vector<uint8_t> buffer(info.size + 1);
    if (ReadFromFileStorage(info.version, "record.cfg", buffer.data(), info.size, 0)) {
      // Whatever was read must survive a store and a read back unchanged.
      if (!StoreToFileStorage(info.version, "copy.cfg", buffer.data(), info.size, 0))
        __builtin_trap();
      std::vector<uint8_t> again(info.size + 1);
      if (!ReadFromFileStorage(info.version, "copy.cfg", again.data(), info.size, 0))
        __builtin_trap();
      if (!std::equal(again.begin(), again.begin() + info.size, buffer.begin()))
        __builtin_trap();
    }
  }
  return 0;
}
