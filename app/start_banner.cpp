#include "app/start_banner.h"

#include "log/log.h"
#include "updater/image/release_pins.h"
#include "util/build_version.h"

namespace app {

void LogStartBanner() {
  LOG_C("\n\n/*************    Updater start    ***********************/");
  LOG_I("Updater version %s", util::BuildVersion());
  if (image::ReleaseIdentitiesArePlaceholders())
    UPD_LOG_AT(LOG_WARNING, "[W] ",
               "Release table: placeholders, only the stand-in test images are recognised");
}

}  // namespace app
