// The launcher's direct process runner.

#include "launcherprocess.h"

#include <stddef.h>

#include <vector>

#include "ovexception.h"
#include "ut_process.h"

// Starts a program and, when asked to wait, returns its exit code. The argument vector begins with
// the program, continues with the arguments, if there are any, and ends with a null pointer. A
// null program or a failed start throws OVException; 0 is also the result without waiting or when
// the wait fails.
int runProcess(const char *program, const char *const *arguments, int count, bool wait)
{
    if (program == nullptr)
        throw OVException("failed to start process");
    std::vector<const char *> argv;
    argv.push_back(program);
    for (int i = 0; i < count && arguments != nullptr; i++)
        argv.push_back(arguments[i]);
    argv.push_back(nullptr);
    UT_Process process;
    if (!UT_Spawn(argv.data(), nullptr, &process))
        throw OVException("failed to start process");
    if (!wait)
        return 0;
    int code = 0;
    UT_Process *ended = nullptr;
    if (!UT_Wait(&process, 1, &ended, &code))
        return 0;
    return code;
}
