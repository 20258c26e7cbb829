#ifndef UT_STATE_H
#define UT_STATE_H

/* Process-wide state of the utility library shared among its own sources (not
 * exported). It is set during start-up on one thread (UT_SetDebugLog) and only
 * read afterwards. */

class OVLog;

/* The installed log, NULL until UT_SetDebugLog. */
extern OVLog *ut_log;

/* Levels of the library's log categories, cached when the log is installed (0
 * without a log). A later change of the log's settings does not update them. */
extern int ut_level_error;    /* "error" */
extern int ut_level_snapshot; /* "snapshot" */
extern int ut_level_malloc;   /* "malloc" */
extern int ut_level_exec;     /* "exec" */
extern int ut_level_util;     /* "util" */

/* The process id (the "%p" of log-setting texts). */
int ut_processId(void);

/* One entry in the installed log, without a level test (the caller tested its
 * cached level); nothing without a log. */
void ut_trace(const char *format, ...);
/* One entry in the installed log when level >= threshold (compared unsigned, so
 * a level of -1 passes every threshold); nothing without a log. */
void ut_traceIf(int level, int threshold, const char *format, ...);

#endif
