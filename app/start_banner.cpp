#include "app/start_banner.h"

#include "log/log.h"

namespace app {

void LogStartBanner() {
  LOG_C("\n\n/*************    Updater start    ***********************/");
}

}  // namespace app
