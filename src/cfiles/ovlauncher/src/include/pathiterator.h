#ifndef PATHITERATOR_H
#define PATHITERATOR_H

// Searches along the ':'-separated directories of PATH or another path
// variable. Only the listed directories are searched, in order; an empty
// element means the current directory (as execvp takes it), and the current
// directory is never searched first.

#include "ovlist.h"

// Yields every existing regular file of a name along a path variable; a file
// met twice is yielded twice.
class PathIterator {
public:
    // An unset variable yields nothing.
    PathIterator(const char *name, const char *variable);
    ~PathIterator();
    PathIterator(const PathIterator &) = delete;
    PathIterator &operator=(const PathIterator &) = delete;

    bool hasNext();
    // The next candidate path (valid until the next call), NULL at the end.
    const char *next();

private:
    bool advance();

    const char *name;
    char *list;
    char *cursor;
    bool found;
    char *candidate;
};

// UT_FindFile("PATH", name): the absolute path of the first file found, in a
// static buffer; NULL when there is none or name is NULL.
const char *findInPath(const char *name);
// A new list of new OVString texts (delete each, then the list): the absolute
// path of every existing file of the name along PATH, each once, in order.
// NULL for a NULL or empty name, an unset PATH or when nothing was found.
OVList *findAllInPath(const char *name);

#endif
