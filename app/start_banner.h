#pragma once
// The lines the process logs first: the banner at LOG_CRIT, so that each start stands out in the log, then
// the build's version at LOG_INFO, and a warning when the build carries placeholder release data.

namespace app {

void LogStartBanner();

}  // namespace app
