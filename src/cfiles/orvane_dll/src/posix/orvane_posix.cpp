// The start-up library's few direct system calls.

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include "orvane.h"

void removeEnvironmentVariable(const char *name)
{
    unsetenv(name);
}

StopSignalsBlocked::StopSignalsBlocked() : blocked(false)
{
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigemptyset(&previous);
    blocked = pthread_sigmask(SIG_BLOCK, &stop, &previous) == 0;
}

// A signal that arrived meanwhile is delivered now, not lost.
StopSignalsBlocked::~StopSignalsBlocked()
{
    if (blocked) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
}

bool emptyFile(const char *path)
{
    FILE *file = fopen(path, "w");
    if (file != nullptr) {
        fclose(file);
        return true;
    }
    return remove(path) == 0 || errno == ENOENT;
}
