// Exclusive creation of snapshot and probe files.
//
// The directory may be the shared temporary directory, so the file is created
// with O_EXCL (which never follows a link planted under the name) and
// O_NOFOLLOW, readable and writable by the owner only.

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

// Creates path, which must not exist yet, and opens it "wb+". Returns 0 with
// *stream set, else the errno value (EEXIST when the name is taken).
int ut_sf_create_exclusive(const char *path, FILE **stream)
{
    *stream = nullptr;
    int fd;
    do {
        fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    FILE *file = fdopen(fd, "wb+");
    if (!file) {
        int error = errno;
        close(fd);
        unlink(path);
        return error;
    }
    *stream = file;
    return 0;
}
