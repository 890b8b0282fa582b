#include "log/log.h"

// Until a remote syslog client is running there is nothing to forward to: the local line of the statement has
// been written already, and this half has no effect.
void Log(int /*level*/, const char* /*format*/, ...) {}
