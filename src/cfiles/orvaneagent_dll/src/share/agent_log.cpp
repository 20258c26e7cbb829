// Log lines of the agent, by category name or by a level read beforehand.

#include <stdarg.h>

#include "agent.h"
#include "ovlog.h"

void agentLog(const char *category, int threshold, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    OVLog_vprintIf(agent.log, category, threshold, format, args);
    va_end(args);
}

void agentLogLevel(unsigned int level, int threshold, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    OVLog_vprintIfLevel(agent.log, level, threshold, format, args);
    va_end(args);
}
