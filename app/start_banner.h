#pragma once
// The line the process logs first, at LOG_CRIT, so that each start stands out in the log.

namespace app {

void LogStartBanner();

}  // namespace app
