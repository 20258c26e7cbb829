#ifndef UT_FILES_INTERNAL_H
#define UT_FILES_INTERNAL_H

// File helpers shared inside the utility library (not exported).

#include <string>

// Sets the last-error text to "<description>::<system>" (cut to its buffer).
void ut_setErrorMessage(const char *description, const char *system);

// Folds "." and ".." and repeated '/' of an absolute path lexically; ".." at the
// root stays at the root. The result has no trailing '/' except for "/" itself.
std::string ut_foldAbsolutePath(const std::string &path);

// The program a child started from argv[0] runs, found from this process's
// working directory as execvp would find it: a name holding '/' joined to the
// working directory when relative, else the first executable regular file
// along PATH (an empty or relative element taken from the working directory;
// without PATH the system's default search list). "" when there is none.
std::string ut_findProgram(const char *program);

#endif
