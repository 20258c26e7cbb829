// Changing the process environment one entry at a time.

#include "ut_general.h"

#include <stdlib.h>
#include <string.h>

#include <string>

UT_API int UT_putenv(const char *entry)
{
    if (entry == nullptr)
        return -1;
    const char *equals = strchr(entry, '=');
    if (equals == nullptr || equals == entry)
        return -1;
    std::string name(entry, static_cast<size_t>(equals - entry));
    // An empty value removes the variable, so no child started later sees it.
    if (equals[1] == '\0')
        return unsetenv(name.c_str()) == 0 ? 0 : -1;
    return setenv(name.c_str(), equals + 1, 1) == 0 ? 0 : -1;
}
