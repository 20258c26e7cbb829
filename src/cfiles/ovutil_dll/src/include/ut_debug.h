#ifndef UT_DEBUG_H
#define UT_DEBUG_H

/* The process log as the utility library sees it: set-up from a log-setting text,
 * the substitutions of such texts, and trace output. */

#include "ut_export.h"

#ifdef __cplusplus
class OVLog;
#else
typedef struct OVLog OVLog;
#endif

/* A new heap text (free with UT_free) with the substitutions of a log-setting
 * text: "%c" the component (NULL: "<pid>.<n>", n counting from 1), "%p" the
 * process id, "%t" the temporary directory followed by "/" (nothing when it is
 * empty), "%u" the user name, "%%" one "%". Anything else is copied. NULL text
 * gives NULL. */
UT_API char *UT_DebugSubstitute(const char *component, const char *text);
/* Installs the log for the library (not owned), writes the version lines once
 * per process and caches the levels of its categories. */
UT_API void UT_SetDebugLog(OVLog *log);
/* The installed log; when there is none, one made from ORVANE_DEBUG (component
 * "consn"), installed and returned. */
UT_API OVLog *UT_CreateDebugLog(void);
/* One log entry "dumper: " plus the formatted text; without a log, the text on
 * standard output. */
UT_API void UT_logf(const char *format, ...);

#endif
