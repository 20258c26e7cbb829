// Redirection of the standard streams and the launcher's gated output.

#include "launcherio.h"

#include <fcntl.h>
#include <stdarg.h>
#include <unistd.h>

#include "ut_io.h"

namespace {

bool outputOn = true;

} // namespace

bool redirectStream(FILE *stream, const char *path, bool append)
{
    if (stream == nullptr)
        return false;
    // The terminal stands where the original platform reopens its console.
    const char *target = path != nullptr ? path : "/dev/tty";
    int flags = O_WRONLY | O_CLOEXEC;
    if (path != nullptr)
        flags |= O_CREAT | (append ? O_APPEND : O_TRUNC);
    // The target is opened first: a stream whose target cannot be opened
    // keeps writing where it did.
    int fd = open(target, flags, 0666);
    if (fd < 0)
        return false;
    fflush(stream);
    // The descriptor under the stream is replaced, so the stream stays usable
    // and a child started later inherits the new target.
    int target_fd = fileno(stream);
    bool swapped = target_fd >= 0 && dup2(fd, target_fd) >= 0;
    close(fd);
    return swapped;
}

bool redirectStdout(const char *path, bool append)
{
    return redirectStream(stdout, path, append);
}

bool redirectStderr(const char *path, bool append)
{
    return redirectStream(stderr, path, append);
}

void setLauncherOutput(bool on)
{
    outputOn = on;
}

bool launcherOutput()
{
    return outputOn;
}

void launcherPrint(const char *format, ...)
{
    if (!outputOn)
        return;
    va_list args;
    va_start(args, format);
    UT_vfprintf(stderr, format, args);
    va_end(args);
    fflush(stderr);
}
