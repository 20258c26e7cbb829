// File-system calls of the utility library on POSIX systems.

#include <stdlib.h>
#include <string.h>

#include "ut_files.h"

namespace {

// Copies text into buffer cut to size (always terminated); returns the length
// written.
int copyCut(char *buffer, int size, const char *text)
{
    size_t n = strlen(text);
    if (n >= static_cast<size_t>(size))
        n = static_cast<size_t>(size) - 1;
    memcpy(buffer, text, n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

} // namespace

UT_API int UT_GetTempDir(char *buffer, int size)
{
    if (buffer == NULL || size <= 0)
        return 0;
    const char *dir = getenv("TMPDIR");
    if (dir == NULL || dir[0] == '\0')
        dir = "/tmp";
    size_t n = strlen(dir);
    // Trailing separators go; the first character always stays, so "/" is kept.
    while (n > 1 && dir[n - 1] == '/')
        n--;
    if (n >= static_cast<size_t>(size)) {
        // A directory that does not fit is never cut: the current directory
        // stands in for it.
        return copyCut(buffer, size, ".");
    }
    memcpy(buffer, dir, n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}
