// Portable parts of the file helpers: the last-error text, the line reader,
// path lists and lexical paths.

#include "ut_files.h"

#include <string.h>

#include <vector>

#include "ut_files_internal.h"
#include "ut_memory.h"
#include <stdio.h>

namespace {

char lastError[1024] = "";

// The line reader's buffer; a longer line comes back in pieces.
char lineBuffer[5000];

bool onlySpaces(const char *text)
{
    for (; *text != '\0'; text++) {
        if (*text != ' ')
            return false;
    }
    return true;
}

} // namespace

void ut_setErrorMessage(const char *description, const char *system)
{
    snprintf(lastError, sizeof lastError, "%s::%s", description ? description : "",
             system ? system : "");
}

UT_API const char *UT_ErrorMessage(void)
{
    return lastError;
}

std::string ut_foldAbsolutePath(const std::string &path)
{
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    if (parts.empty())
        return "/";
    std::string folded;
    for (const std::string &part : parts)
        folded += "/" + part;
    return folded;
}

UT_API char *UT_SimplifyFilename(const char *path)
{
    return UT_STRALLOC(path);
}

UT_API char *UT_ReadFileLine(FILE *stream)
{
    if (stream == nullptr)
        return nullptr;
    while (fgets(lineBuffer, sizeof lineBuffer, stream) != nullptr) {
        size_t n = strlen(lineBuffer);
        if (n > 0 && lineBuffer[n - 1] == '\n') {
            lineBuffer[--n] = '\0';
            // A line written with a DOS line end reads as it would in text mode.
            if (n > 0 && lineBuffer[n - 1] == '\r')
                lineBuffer[--n] = '\0';
        }
        if (strncmp(lineBuffer, "//", 2) == 0 || onlySpaces(lineBuffer))
            continue;
        return lineBuffer;
    }
    return nullptr;
}

UT_API char *UT_adjustPathList(const char *list)
{
    return UT_STRALLOC(list != nullptr ? list : "");
}

UT_API char *UT_FindExePath(const char *name, const char *variable)
{
    const char *found = UT_FindFile(variable, name);
    if (found == nullptr)
        return nullptr;
    const char *slash = strrchr(found, '/');
    // The found path is absolute, so there is always a '/'; the root keeps it.
    size_t length = slash == found ? 1 : static_cast<size_t>(slash - found);
    char *directory = static_cast<char *>(UT_MALLOC(length + 1));
    memcpy(directory, found, length);
    directory[length] = '\0';
    return directory;
}
