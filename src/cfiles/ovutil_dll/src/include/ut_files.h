#ifndef UT_FILES_H
#define UT_FILES_H

/* File-system helpers: the temporary directory and unique temporary files,
 * directory trees, lexical absolute paths, 64-bit stream positions, existence
 * and type tests, exclusive creation, a line reader for simple text files, and
 * searches along path lists (':'-separated, an empty element meaning the
 * current directory).
 *
 * UT_FindFile, UT_IsExecutable, UT_ReadFileLine, UT_GetTempFileName and
 * UT_ErrorMessage share static buffers: call them from one thread at a time. */

#include <stdint.h>
#include <stdio.h>

#include "ut_export.h"

/* Writes the temporary directory ($TMPDIR, else "/tmp") without trailing '/'
 * characters (the first character always stays) into buffer; returns its
 * length. When it does not fit, writes "." (cut to size) instead and returns
 * the buffer size it needs (its length plus one), as GetTempPath does. */
UT_API int UT_GetTempDir(char *buffer, int size);

/* Creates a new empty file "ovXXXXXX" (unique, mode 0600) in the temporary
 * directory, puts its path into path and returns it opened "w+". On failure
 * path is emptied, the reason logged and NULL returned. The caller removes the
 * file when done. */
UT_API FILE *UT_GetTempFileName(char *path, int size);

/* Creates every missing directory of path; 1 on success (also when they all
 * exist), 0 when one cannot be created. */
UT_API int UT_mkdirs(const char *path);

/* A heap copy of path (there are no short path forms here); NULL gives NULL. */
UT_API char *UT_SimplifyFilename(const char *path);

/* A new heap text with the absolute form of path, made lexically (the current
 * directory joined with a relative path, "." and ".." folded, repeated and
 * trailing '/' dropped), so it works for files that do not exist yet. NULL for
 * NULL or "" or when the current directory cannot be read. */
UT_API char *UT_MakeAbsolutePath(const char *path);

/* The 64-bit position of the stream; -1 when it cannot be read. */
UT_API int64_t UT_ftello(FILE *stream);
/* Moves the stream: origin 0 from the start, 1 from the current position, 2
 * from the end. 0 on success, non-zero on failure; another origin sets errno to
 * EINVAL and gives -1. */
UT_API int UT_fseeko(FILE *stream, int64_t offset, int origin);

/* The last-error text "<description>::<system message>" left by the temporary
 * file creation and the library loading ("" when there was none). */
UT_API const char *UT_ErrorMessage(void);

/* 1 when path names an existing directory; 0 for NULL, "" or anything else. */
UT_API int UT_IsDirectory(const char *path);
/* 1 when path names an existing regular file. */
UT_API int UT_IsFile(const char *path);
/* 1 when path names a regular file that this process may execute. */
UT_API int UT_IsExecutable(const char *path);

/* Creates path, which must not exist yet (mode 0666 less the umask), and opens
 * it "wb+" (binary non-zero) or "w+"; NULL when it exists or cannot be created. */
UT_API FILE *UT_ExclusiveCreate(const char *path, int binary);

/* The next line without its line end, skipping lines that begin with "//" and
 * lines that are empty or only spaces; NULL at the end. A line longer than 4999
 * bytes comes back in pieces. The text lives in a static buffer. */
UT_API char *UT_ReadFileLine(FILE *stream);

/* Searches name along the directories of the environment variable (never the
 * current directory unless the list names it); a name holding '/' is taken as
 * it stands. Returns the absolute path of the first regular file found, in a
 * static buffer of 1024 bytes that the next call overwrites; NULL when not
 * found, when the variable is unset or when name does not fit. */
UT_API char *UT_FindFile(const char *variable, const char *name);

/* A new heap text (UT_free) with the directory in which name is found along the
 * variable's directories (UT_FindFile); NULL when not found. */
UT_API char *UT_FindExePath(const char *name, const char *variable);

/* A new heap text with the path of an executable "java" found along PATH, else
 * of "bin/java" under the directories listed in JAVA_HOME; NULL when neither. */
UT_API char *UT_GetJava2Path(void);

/* A new heap copy of the path list for a search along it; "" for NULL. Nothing
 * is added: a search never looks in the current directory unless the list
 * names it. */
UT_API char *UT_adjustPathList(const char *list);

#endif
