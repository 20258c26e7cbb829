// The process environment: setenv and unsetenv. A variable is removed with
// unsetenv, since "NAME=" through putenv would leave it set and empty.

#include <stdlib.h>

#include "environment.h"

bool setProcessVariable(const char *name, const char *value)
{
    return setenv(name, value, 1) == 0;
}

void removeProcessVariable(const char *name)
{
    unsetenv(name);
}
