// Computer, user and process facts on POSIX systems.

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "ut_memory.h"
#include "ut_system.h"

UT_API char *UT_GetUserName(void)
{
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> scratch(hint > 0 ? static_cast<size_t>(hint) : 16384);
    struct passwd record;
    struct passwd *found = NULL;
    if (getpwuid_r(geteuid(), &record, scratch.data(), scratch.size(), &found) != 0
        || found == NULL || found->pw_name == NULL || found->pw_name[0] == '\0')
        return NULL;
    return UT_STRALLOC(found->pw_name);
}
