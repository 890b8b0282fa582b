/*
 * Fills the default paths from compile-time settings, so changing one takes a rebuild.
 */
#include "updater/updater_config.h"

#include "updater/image/boot_params.h"

namespace updater {

UpdaterConfig UpdaterConfig::Defaults() {
  // Designated initializers must follow the field order in UpdaterConfig.
  return UpdaterConfig{
      .cmdlinePath = image::kCmdlinePath,
      .imageKeysPath = UPDATER_IMAGE_KEYS_PATH,
      .rollbackFloorPath = UPDATER_ROLLBACK_FLOOR_PATH,
      .busCredentialDir = UPDATER_BUS_CREDENTIAL_DIR_PATH,
  };
}

}  // namespace updater
