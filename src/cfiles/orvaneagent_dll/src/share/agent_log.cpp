// Log lines of the agent, by category name or by a level read beforehand.

#include <stdarg.h>

#include "agent.h"
#include "ovlog.h"

void agentLog(const char *category, int threshold, const char *format, ...)
{
    OVLog *log = agent.log;
    if (log == nullptr || (unsigned int)log->getLevel(category) < (unsigned int)threshold)
        return;
    va_list args;
    va_start(args, format);
    log->vprint(log->getTimestamp(), format, args);
    va_end(args);
}

void agentLogLevel(unsigned int level, int threshold, const char *format, ...)
{
    OVLog *log = agent.log;
    if (log == nullptr || level < (unsigned int)threshold)
        return;
    va_list args;
    va_start(args, format);
    log->vprint(log->getTimestamp(), format, args);
    va_end(args);
}
