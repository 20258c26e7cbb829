// Computer and user facts on POSIX systems.

#include "ut_system.h"

#include <locale.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <vector>

#include "ut_memory.h"
#include "ut_timing.h"
#include "ut_system_internal.h"
#include "ut_timing_internal.h"

namespace {

// UT_GetComputerInfo hands out pointers to these four buffers, so they outlive the call, are not
// the caller's to free, and are rewritten in place by the next call.
char computerName[260];
char processorName[65];
char osName[160];
char localeName[256];

// Cuts a text that is too long and still terminates it: the 65-byte processorName keeps at most 64
// characters.
void copyText(char *buffer, size_t size, const char *text)
{
    snprintf(buffer, size, "%s", text);
}

} // namespace

// Called when the process log is installed; this platform needs nothing.
void setDebugLogPlatformHook(OVLog *) {}

UT_API int32_t UT_GetComputerInfo(UT_ComputerInfo *info)
{
    if (gethostname(computerName, sizeof computerName) != 0)
        copyText(computerName, sizeof computerName, "Unknown");
    // gethostname may leave a name it had to cut without a terminator.
    computerName[sizeof computerName - 1] = '\0';

    struct utsname system;
    int major = 0;
    if (uname(&system) == 0) {
        copyText(processorName, sizeof processorName,
                 system.machine[0] != '\0' ? system.machine : "Unknown");
        snprintf(osName, sizeof osName, "%s %s", system.sysname, system.release);
        // atoi stops at the first character that is not a digit, so a release of "5.15.0" gives 5.
        major = atoi(system.release);
    } else {
        copyText(processorName, sizeof processorName, "Unknown");
        copyText(osName, sizeof osName, "Unknown");
    }

    // A null second argument only asks for the current locale and changes nothing.
    const char *locale = setlocale(LC_CTYPE, nullptr);
    copyText(localeName, sizeof localeName,
             locale != nullptr && locale[0] != '\0' ? locale : "Default");

    // Fetched before the null test, so a caller that passes no record still gets the timings as
    // the result.
    int32_t timings = UT_GetSupportedTimings();
    if (info != nullptr) {
        info->computerName = computerName;
        info->processorName = processorName;
        info->osName = osName;
        info->platformId = UT_PLATFORM_ID;
        info->majorVersion = major;
        info->clockSpeed = ut_cachedClockSpeed();
        info->locale = localeName;
        info->supportedTimings = timings;
    }
    return timings;
}

UT_API char *UT_GetUserName(void)
{
    // sysconf answers -1 when the system states no size; the scratch space is then 16384 bytes.
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> scratch(hint > 0 ? static_cast<size_t>(hint) : 16384);
    struct passwd record;
    struct passwd *found = nullptr;
    // A user id without an entry is no error to getpwuid_r: it returns 0 and leaves found null, so
    // both are tested.
    if (getpwuid_r(geteuid(), &record, scratch.data(), scratch.size(), &found) != 0 ||
        found == nullptr || found->pw_name == nullptr || found->pw_name[0] == '\0')
        return nullptr;
    // The name lies in scratch, which is gone on return, so the caller gets its own copy to
    // release with UT_FREE.
    return UT_STRALLOC(found->pw_name);
}
