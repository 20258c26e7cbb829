#ifndef HY_ERRORMSG_H
#define HY_ERRORMSG_H

#include <setjmp.h>

#include "hyExport.h"

class HY_Enumeration;

/* A numbered warning (code > 0) or error (code < 0); the text is not copied. */
struct HY_ErrorMsg {
    int code;
    const char *text;
};

/* Nonzero: failed assertions and recoverable errors print their texts. */
HY_API int hyla_debug_level;

/* Registers the recovery point of the calling thread (NULL unregisters) and
 * returns the one registered before. A failed check inside a library call ends
 * that call with longjmp(*env, 1) to the point registered last on the same
 * thread; the registration serves that one failure only. With none registered
 * the process prints "Unrecoverable Orvane error, exiting.\n" and exits with
 * status 1. */
HY_API jmp_buf *HY_SetjmpEnv(jmp_buf *env);
/* Ends the current library operation as a failed check does; never returns. */
HY_API void HY_ErrorDetected(void) __attribute__((noreturn));
HY_API int HY_SetDebugLevel(int level);

HY_API int HY_HasWarning(void);
HY_API int HY_HasError(void);
/* The newest record; the list must not be empty (internal error otherwise). */
HY_API HY_ErrorMsg HY_GetLastWarning(void);
HY_API HY_ErrorMsg HY_GetLastError(void);
/* Removes the newest record and returns a copy of it. */
HY_API HY_ErrorMsg HY_ClearLastWarning(void);
HY_API HY_ErrorMsg HY_ClearLastError(void);

/* Enumerations over the records, newest first; the list owns them. */
HY_CPP_API HY_Enumeration &HY_GetWarning();
HY_CPP_API HY_Enumeration &HY_GetError();

/* The two failing forms of the library's checks, for the checks that headers
 * inline. An internal error always prints
 * "Internal Orvane HYLA error (%s) at (%s:%d)\n"; an assertion prints
 * "DBG: HYLA - Assert failed (%s) at (%s:%d)\n" only while hyla_debug_level is
 * nonzero. Both then end the operation like HY_ErrorDetected. */
HY_API void HY_InternalError(const char *condition, const char *file, int line)
    __attribute__((noreturn));
HY_API void HY_AssertFailed(const char *condition, const char *file, int line)
    __attribute__((noreturn));

#define HY_CHECK_INTERNAL(cond, text, file)                                                        \
    do {                                                                                           \
        if (__builtin_expect(!(cond), 0))                                                          \
            HY_InternalError(text, file, __LINE__);                                                \
    } while (0)

#define HY_CHECK_ASSERT(cond, text, file)                                                          \
    do {                                                                                           \
        if (__builtin_expect(!(cond), 0))                                                          \
            HY_AssertFailed(text, file, __LINE__);                                                 \
    } while (0)

#endif
