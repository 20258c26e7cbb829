// The launcher's file class and its access and type tests.

#include "ovfile.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "ovexception.h"
#include "ut_files.h"
#include "ut_memory.h"

namespace {

// Turns a path text into a file object that can be asked about access, type and size. The
// constructor works out the trimmed path, its absolute form and its last component; the tests then
// ask the system again on each call, so two calls can give different answers. Access questions go
// through checkFileAccess and type questions through checkFileType. Both get the absolute path, so
// a later changeDirectory does not redirect an existing object.
const char *const kNoAbsolutePath = "Unable to determine absolute path for file";

const char *boolText(bool value)
{
    return value ? "true" : "false";
}

// stat follows symbolic links, so a link to a directory counts as a directory. The structure holds
// usable data only when the result is true.
bool statOf(const char *path, struct stat *info)
{
    return path != nullptr && path[0] != '\0' && stat(path, info) == 0;
}

} // namespace

OVFile::OVFile(const OVString &given)
{
    OVString trimmed = given.trim();
    int end = trimmed.length();
    // Trailing slashes go but the first character stays: "a//" becomes "a", while "/" and "//"
    // both end as "/".
    while (end > 1 && trimmed[end - 1] == '/')
        end--;
    path = trimmed.substring(0, end);
    char *absolute = UT_MakeAbsolutePath(path.c_str());
    if (absolute == nullptr)
        throw OVException(kNoAbsolutePath);
    absolutePath = absolute;
    UT_FREE(absolute);
    int slash = absolutePath.lastIndexOf('/');
    // For the root "/" the last slash is also the last character, and cutting after it would leave
    // an empty name, so the name is "/" itself. For "/usr/lib" the slash is at 4 and the name is
    // "lib".
    if (slash < 0 || slash == absolutePath.length() - 1)
        name = absolutePath;
    else
        name = absolutePath.substring(slash + 1);
}

bool OVFile::canRead() const
{
    return checkFileAccess(absolutePath.c_str(), true, false, false, true);
}

bool OVFile::canWrite() const
{
    return checkFileAccess(absolutePath.c_str(), false, true, false, false);
}

bool OVFile::exists() const
{
    return checkFileAccess(absolutePath.c_str(), false, false, false, true);
}

bool OVFile::isExecutable() const
{
    return checkFileAccess(absolutePath.c_str(), false, false, true, true);
}

bool OVFile::isDirectory() const
{
    return exists() && checkFileType(absolutePath.c_str(), true);
}

bool OVFile::isFile() const
{
    return exists() && checkFileType(absolutePath.c_str(), false);
}

bool OVFile::isHidden() const
{
    return exists() && name.length() > 0 && name[0] == '.';
}

// A missing file, a directory and a failed open or seek give 0 as well, so 0 does not prove that
// the file is empty.
long long OVFile::length() const
{
    if (!exists() || isDirectory())
        return 0;
    FILE *stream = fopen(absolutePath.c_str(), "rb");
    if (stream == nullptr)
        return 0;
    long long size = 0;
    if (UT_fseeko(stream, 0, 2) == 0) {
        int64_t end = UT_ftello(stream);
        if (end > 0)
            size = end;
    }
    fclose(stream);
    return size;
}

FILE *OVFile::openForReading() const
{
    if (!exists() || isDirectory())
        return nullptr;
    return fopen(absolutePath.c_str(), "r");
}

bool checkFileAccess(const char *path, bool read, bool write, bool executable, bool mustExist)
{
    if (path == nullptr)
        return false;
    if (executable && !UT_IsExecutable(path))
        return false;
    bool result = true;
    if (mustExist)
        result = access(path, F_OK) == 0;
    // Once existence is settled, the read and write test replaces the result. Asking for both puts
    // the two bits into one access call, which then succeeds only if both are granted.
    if (!(mustExist && !result) && (read || write)) {
        int mode = (read ? R_OK : 0) | (write ? W_OK : 0);
        result = access(path, mode) == 0;
    }
    return result;
}

bool checkFileType(const char *path, bool directory)
{
    struct stat info;
    if (!statOf(path, &info))
        return false;
    // Sockets, devices and pipes are neither kind, so isFile and isDirectory can both be false for
    // a path that exists.
    return directory ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
}

OVFile currentDirectory()
{
    std::vector<char> buffer(100);
    // The buffer doubles, 100 to 200 to 400 and so on, while the path does not fit; another error
    // ends the loop with an exception.
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            throw OVException(kNoAbsolutePath);
        buffer.resize(buffer.size() * 2);
    }
    return OVFile(OVString(buffer.data()));
}

bool changeDirectory(const char *path)
{
    return path != nullptr && chdir(path) == 0;
}

// The result tells whether the object could be built, not what the tests answered: a path that
// does not exist still returns true.
bool testOVFile(const char *path)
{
    try {
        OVFile file{OVString(path)};
        printf("file.getAbsolutePath() = %s\n", file.getAbsolutePath().c_str());
        printf("file.getName()         = %s\n", file.getName().c_str());
        printf("file.getPath()         = %s\n", file.getPath().c_str());
        printf("file.canRead()         = %s\n", boolText(file.canRead()));
        printf("file.canWrite()        = %s\n", boolText(file.canWrite()));
        printf("file.exists()          = %s\n", boolText(file.exists()));
        printf("file.isFile()          = %s\n", boolText(file.isFile()));
        printf("file.isDirectory()     = %s\n", boolText(file.isDirectory()));
        printf("file.isExecutable()    = %s\n", boolText(file.isExecutable()));
        printf("file.isHidden()        = %s\n", boolText(file.isHidden()));
        printf("file.length()          = %lld\n", file.length());
        return true;
    } catch (const OVException &) {
        printf("exception occurred testing OVFile\n");
        return false;
    }
}
