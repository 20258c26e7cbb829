// The utility library's view of the process log.

#include "ut_debug.h"

#include <stddef.h>

#include "ut_state.h"

OVLog *ut_log = NULL;
int ut_level_error = 0;
int ut_level_snapshot = 0;
int ut_level_malloc = 0;
int ut_level_exec = 0;
int ut_level_util = 0;

// Interim: no log can be installed yet, so there is nothing to write to.
void ut_trace(const char *, ...)
{
}

void ut_traceIf(int, int, const char *, ...)
{
}
