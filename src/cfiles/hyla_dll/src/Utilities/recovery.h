#ifndef HY_RECOVERY_H
#define HY_RECOVERY_H

/* How a failed check travels inside the library.
 *
 * A failed check inside the library throws HY_CheckFailure, so the destructors of
 * everything the failed call had built run on the way out. Only the outermost
 * exported call of the thread turns the failure into the documented exit: a
 * longjmp to the recovery point that the calling thread registered, or the
 * "Unrecoverable" exit with status 1. Checks inlined into a caller's code (the
 * byte-code buffer's readers) run at depth 0 and leave at once, since no library
 * frame lies between them and the caller. */

#include <new>
#include <utility>

#include "errorMsg.h"

/* Set once by initialize_hyla_dll and never cleared. */
extern bool initialized_dll;

namespace hyla {

struct HY_CheckFailure {};

/* The thread's state is reached through the initial-exec model: one load from
 * the thread pointer instead of a call into the dynamic linker on every guarded
 * call. The library's few bytes of thread-local state fit the static TLS room
 * that the C library keeps for libraries loaded later (the agent loads this one
 * into a running JVM). */
#define HY_THREAD_STATE __thread __attribute__((tls_model("initial-exec")))

/* Library calls of the current thread in progress. */
extern HY_THREAD_STATE int callDepth;

/* The outermost exit: longjmp to the thread's recovery point (clearing it) or
 * print the "Unrecoverable" line and exit with status 1. */
[[noreturn]] void leaveFailedCall();

/* Prints the internal error text without leaving (the caller throws). */
void printInternalError(const char *condition, const char *file, int line);

class CallScope {
public:
    CallScope() { ++callDepth; }
    ~CallScope() { --callDepth; }
    CallScope(const CallScope &) = delete;
    CallScope &operator=(const CallScope &) = delete;
};

/* Runs body as an exported call: nested calls just run it; the outermost one
 * catches a failure after every destructor inside has run, then leaves. */
template <class F>
inline auto guarded(F &&body) -> decltype(body())
{
    if (callDepth > 0)
        return body();
    {
        CallScope scope;
        try {
            return body();
        } catch (const HY_CheckFailure &) {
        } catch (const std::bad_alloc &) {
            printInternalError("out of memory", "Utilities\\errorMsg", __LINE__);
        }
    }
    leaveFailedCall();
}

/* The recoverable-error form: prints while the debug level is nonzero, records
 * the error and lets the operation return unchanged. */
void recoverableError(int code, const char *text, const char *file, int line);
/* The recorded-warning form. */
void recordedWarning(int code, const char *text, const char *file, int line);

/* Library state: set up by initialize_hyla_dll, torn down by finalize_hyla_dll. */
bool libraryInitialized();
bool libraryTornDown();
/* Internal error "initialized_dll" unless the library is set up and not torn
 * down; what a class-file object's constructor checks first. */
void requireInitialized(const char *file, int line);

} // namespace hyla

/* Records; not exported. */
void HY_AddWarning(int warnno, const char *text);
void HY_AddError(int err, const char *text);

#endif
