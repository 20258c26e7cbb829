// The process id for the substitutions of log-setting texts.

#include <unistd.h>

#include "ut_state.h"

int ut_processId(void)
{
    return static_cast<int>(getpid());
}
