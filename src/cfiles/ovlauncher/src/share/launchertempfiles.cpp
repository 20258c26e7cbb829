// The launcher's temporary files.

#include "launchertempfiles.h"

#include <stdio.h>
#include <string.h>

#include "ovlist.h"
#include "ut_files.h"
#include "ut_memory.h"

namespace {

// char * (UT_strAlloc) of every file made and not removed yet; the launcher
// is single-threaded.
OVList files;

// Compares the path text exactly, so two spellings of one file count as different entries.
int indexOfFile(const char *path)
{
    for (int i = 0; i < files.size(); i++)
        if (strcmp(static_cast<const char *>(files.get(i)), path) == 0)
            return i;
    return -1;
}

} // namespace

bool createTemporaryFile(OVString &path)
{
    char name[261];
    FILE *file = UT_GetTempFileName(name, sizeof name);
    if (file == nullptr)
        return false;
    // Only the name is wanted; the file stays on disk, closed, for later use by path.
    fclose(file);
    addTemporaryFile(name);
    path = name;
    return true;
}

void addTemporaryFile(const char *path)
{
    // Keeping duplicates out means that removing one entry forgets the path entirely.
    if (path != nullptr && path[0] != '\0' && indexOfFile(path) < 0)
        files.add(UT_STRALLOC(path));
}

bool removeTemporaryFile(const char *path)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    int i = indexOfFile(path);
    // The entry goes even if the deletion below fails, and an unlisted path is deleted too.
    if (i >= 0)
        UT_FREE(files.remove(i));
    return remove(path) == 0;
}

void removeAllTemporaryFiles()
{
    while (!files.isEmpty()) {
        char *path = static_cast<char *>(files.remove(files.size() - 1));
        // Failed deletions are ignored, so the loop always ends.
        remove(path);
        UT_FREE(path);
    }
}
