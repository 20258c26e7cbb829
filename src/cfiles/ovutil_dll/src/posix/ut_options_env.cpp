// The process environment as the option functions use it.

#include <stdlib.h>

#include "ut_options_internal.h"

const char *ut_optionsGetEnv(const char *name)
{
    return getenv(name);
}

// Removing the variable (rather than setting it empty) keeps it out of every
// child process started afterwards.
void ut_optionsUnsetEnv(const char *name)
{
    unsetenv(name);
}
