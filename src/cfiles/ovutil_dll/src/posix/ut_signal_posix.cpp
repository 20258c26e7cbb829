// Passing the signals a waiting parent receives on to its child.

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/types.h>

#include "ut_process.h"

namespace {

const int kForwarded[] = {SIGINT, SIGTERM, SIGHUP};

// The pid that the handler passes signals on to, 0 for none. Written by the
// thread that starts and waits for the child, read by the handler; a
// sig_atomic_t is read and written whole.
volatile sig_atomic_t target = 0;

void forward(int signal, siginfo_t *info, void *)
{
    // A signal the kernel sent (the terminal's interrupt, quit or hang-up goes
    // to the whole foreground process group) has reached the child already.
    if (info != nullptr && info->si_code > 0)
        return;
    int saved = errno;
    pid_t pid = static_cast<pid_t>(target);
    if (pid > 0)
        kill(pid, signal);
    errno = saved;
}

} // namespace

UT_API int UT_ForwardSignals(void)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = forward;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    int ok = 1;
    for (int signal : kForwarded)
        if (sigaction(signal, &action, nullptr) != 0)
            ok = 0;
    return ok;
}

UT_API void UT_SetSignalTarget(const UT_Process *process)
{
    if (process == nullptr || process->reaped || process->pid <= 0)
        target = 0;
    else
        target = static_cast<sig_atomic_t>(process->pid);
}
