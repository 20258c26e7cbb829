#ifndef UT_SYSTEM_INTERNAL_H
#define UT_SYSTEM_INTERNAL_H

// Platform hooks of the utility library (not exported).

class OVLog;

// Called by UT_SetDebugLog with the installed log; nothing to do here.
void setDebugLogPlatformHook(OVLog *log);

#endif
