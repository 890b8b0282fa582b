#include "app/start_banner.h"

#include "log/log.h"
#include "util/build_version.h"

namespace app {

void LogStartBanner() {
  LOG_C("\n\n/*************    Updater start    ***********************/");
  LOG_I("Updater version %s", util::BuildVersion());
}

}  // namespace app
