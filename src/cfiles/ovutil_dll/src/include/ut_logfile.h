#ifndef UT_LOGFILE_H
#define UT_LOGFILE_H

/* Opening the process log's file. */

#include <stdio.h>

#include "ut_export.h"

/* Opens path for the log: mode "a" appends (the stream's position is the file's
 * end), "r+" reads and writes from the start, "w" starts empty. A missing file is
 * created with mode 0600; truncate non-zero empties it. The descriptor is not
 * inherited by child processes.
 * In a directory that other users may write to (world-writable or sticky, as the
 * shared temporary directory is), a symbolic link as the last component is not
 * followed, and an existing file must be a regular file of this user; otherwise
 * another user could point the log at a file of ours or read it.
 * Returns NULL with errno set on failure (nothing is created or emptied then). */
UT_API FILE *UT_OpenLogFile(const char *path, const char *mode, int truncate);

#endif
