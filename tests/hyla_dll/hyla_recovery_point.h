#ifndef HYLA_RECOVERY_POINT_H
#define HYLA_RECOVERY_POINT_H

// What the library's callers do around a group of calls: register a recovery
// point and take a jump back to it as the library's failure. Shared by the
// class-file tests and the fuzz targets over the library (no test framework
// here).

#include <setjmp.h>

#include "errorMsg.h"

namespace hyla_test {

// Runs f inside a recovery point; true when the library jumped back to it. The
// recovery point is restored to what it was. f must hold nothing that needs a
// destructor: a jump skips the caller's frames.
template <class F>
bool failsInLibrary(F &&f)
{
    jmp_buf env;
    jmp_buf *volatile previous = HY_SetjmpEnv(&env);
    if (setjmp(env) == 0) {
        f();
        HY_SetjmpEnv(previous);
        return false;
    }
    HY_SetjmpEnv(previous);
    return true;
}

} // namespace hyla_test

#endif
