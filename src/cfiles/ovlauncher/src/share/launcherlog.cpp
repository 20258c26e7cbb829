// The process log of the launcher's services.

#include "launcherlog.h"

namespace {

// Set once at start-up, before the launcher does anything else (single thread).
OVLog *processLog = nullptr;

} // namespace

void setLauncherLog(OVLog *log)
{
    processLog = log;
}

OVLog *launcherLog()
{
    return processLog;
}
