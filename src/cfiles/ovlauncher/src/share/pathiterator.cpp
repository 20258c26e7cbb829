// Searches along path variables.

#include "pathiterator.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "ovfile.h"
#include "ovstring.h"
#include "ut_files.h"
#include "ut_memory.h"

namespace {

// Room for the longest path the system takes.
const size_t kCandidateSize = PATH_MAX;

} // namespace

// Prepares a lazy search: hasNext and next call advance, which eats the list from cursor onwards
// until a candidate is a file. list keeps the start of the block for the destructor while cursor
// moves on.
PathIterator::PathIterator(const char *searched, const char *variable)
    : name(searched), list(nullptr), cursor(nullptr), found(false), candidate(nullptr)
{
    const char *value = variable != nullptr ? getenv(variable) : nullptr;
    list = UT_adjustPathList(value);
    cursor = list;
    candidate = static_cast<char *>(UT_MALLOC(kCandidateSize));
}

PathIterator::~PathIterator()
{
    UT_FREE(list);
    UT_FREE(candidate);
}

bool PathIterator::advance()
{
    if (name == nullptr)
        return false;
    size_t nameLength = strlen(name);
    while (cursor != nullptr && *cursor != '\0') {
        char *directory = cursor;
        char *colon = strchr(cursor, ':');
        // The colon is overwritten in the iterator's own list, so "/usr/bin:/bin" first gives
        // "/usr/bin" and leaves cursor at "/bin". After the last element cursor is null, which
        // ends the loop.
        if (colon != nullptr) {
            *colon = '\0';
            cursor = colon + 1;
        } else {
            cursor = nullptr;
        }
        size_t length = strlen(directory);
        // The 2 covers the slash and the closing zero. An element too long for the buffer is
        // skipped and the search goes on.
        if (length + nameLength + 2 > kCandidateSize)
            continue;
        if (length == 0) {
            // An empty element is the current directory.
            memcpy(candidate, name, nameLength + 1);
        } else {
            memcpy(candidate, directory, length);
            size_t at = length;
            if (directory[length - 1] != '/')
                candidate[at++] = '/';
            memcpy(candidate + at, name, nameLength + 1);
        }
        if (UT_IsFile(candidate)) {
            found = true;
            return true;
        }
    }
    return false;
}

// A hit stays pending in found, so asking repeatedly does not skip it.
bool PathIterator::hasNext()
{
    return found || advance();
}

// The result points into the iterator's buffer: the next search overwrites it and the destructor
// frees it. Clearing found makes the following call search on.
const char *PathIterator::next()
{
    if (!found && !advance())
        return nullptr;
    found = false;
    return candidate;
}

const char *findInPath(const char *name)
{
    if (name == nullptr)
        return nullptr;
    return UT_FindFile("PATH", name);
}

// Returns null rather than an empty list when nothing matches. Existence is enough here, so a
// directory of that name is a hit too, unlike in PathIterator.
OVList *findAllInPath(const char *name)
{
    // An empty name would make every directory of PATH a hit.
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    const char *value = getenv("PATH");
    if (value == nullptr)
        return nullptr;
    OVList *hits = nullptr;
    OVString rest(value);
    int at = 0;
    for (;;) {
        int colon = rest.indexOf(':', at);
        OVString directory = colon < 0 ? rest.substring(at) : rest.substring(at, colon);
        OVString candidate = directory;
        if (candidate.length() > 0 && !candidate.endsWith("/"))
            candidate += '/';
        candidate += name;
        OVFile file(candidate);
        if (file.exists()) {
            bool known = false;
            // Hits are compared by absolute path, so "/bin:/bin/" reports a program once.
            for (int i = 0; hits != nullptr && i < hits->size() && !known; i++)
                known = static_cast<OVString *>(hits->get(i))->equals(file.getAbsolutePath());
            if (!known) {
                if (hits == nullptr)
                    hits = new OVList();
                hits->add(new OVString(file.getAbsolutePath()));
            }
        }
        if (colon < 0)
            break;
        at = colon + 1;
    }
    return hits;
}
