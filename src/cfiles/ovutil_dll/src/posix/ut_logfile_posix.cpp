// Opening log files without trusting shared directories.

#include "ut_logfile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Whether the directory that holds path may be written by other users.
static int ut_inSharedDirectory(const char *path)
{
    const char *slash = strrchr(path, '/');
    char *dir;
    if (slash == nullptr)
        dir = strdup(".");
    else if (slash == path)
        dir = strdup("/");
    else
        dir = strndup(path, (size_t)(slash - path));
    if (dir == nullptr)
        return 1;
    struct stat st;
    int shared = 1; /* a directory that cannot be examined is not trusted */
    if (stat(dir, &st) == 0)
        shared = (st.st_mode & (S_IWOTH | S_ISVTX)) != 0;
    free(dir);
    return shared;
}

FILE *UT_OpenLogFile(const char *path, const char *mode, int truncate)
{
    if (path == nullptr || mode == nullptr || *path == '\0') {
        errno = EINVAL;
        return nullptr;
    }
    int flags;
    if (strcmp(mode, "a") == 0) {
        flags = O_WRONLY | O_APPEND;
    } else if (strcmp(mode, "r+") == 0) {
        flags = O_RDWR;
    } else if (strcmp(mode, "w") == 0) {
        flags = O_WRONLY;
        truncate = 1;
    } else {
        errno = EINVAL;
        return nullptr;
    }
    int shared = ut_inSharedDirectory(path);
    if (shared)
        flags |= O_NOFOLLOW;
    // O_NONBLOCK so that a FIFO put in the log's place cannot stall the open.
    int fd = open(path, flags | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return nullptr;
    }
    if (shared && (!S_ISREG(st.st_mode) || st.st_uid != geteuid())) {
        close(fd);
        errno = EPERM;
        return nullptr;
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0)
        fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    if (truncate && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return nullptr;
    }
    if (flags & O_APPEND)
        lseek(fd, 0, SEEK_END);
    FILE *stream = fdopen(fd, mode);
    if (stream == nullptr) {
        int saved = errno;
        close(fd);
        errno = saved;
    }
    return stream;
}
