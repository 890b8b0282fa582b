#pragma once
// UpdaterConfig: every path the process reads its trust and its partitions from, with their defaults in one
// place. `main` passes Defaults(); tests pass their own, so that none of them reads the host's /etc/updater
// or /proc/cmdline. A value type.

#include <string>

namespace updater {

struct UpdaterConfig {
  std::string cmdlinePath;        // the kernel command line ("header=", "fallback=")
  std::string imageKeysPath;      // the image key file (absent: images are not signed)
  std::string rollbackFloorPath;  // the rollback floor (absent: no floor)
  std::string busCredentialDir;   // the folder of the bus credentials

  // /proc/cmdline and the build settings UPDATER_IMAGE_KEYS, UPDATER_ROLLBACK_FLOOR and
  // UPDATER_BUS_CREDENTIAL_DIR.
  static UpdaterConfig Defaults();
};

}  // namespace updater
