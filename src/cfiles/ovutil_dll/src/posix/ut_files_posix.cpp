// File-system calls of the utility library on POSIX systems.

#include "ut_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "ut_files_internal.h"
#include "ut_memory.h"
#include "ut_state.h"

namespace {

// Copies text into buffer cut to size (always terminated); returns the length
// written.
int copyCut(char *buffer, int size, const char *text)
{
    size_t n = strlen(text);
    // Callers pass a positive size; 0 or less would turn into a huge bound or a wrapped length
    // here. With size 4 the text "abcd" is stored as "abc" plus the NUL and the result is 3.
    if (n >= static_cast<size_t>(size))
        n = static_cast<size_t>(size) - 1;
    memcpy(buffer, text, n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

// UT_FindFile's result.
char foundPath[1024];

// stat follows symbolic links, so a link to a regular file counts and a dangling one does not.
// Also serves as the test that searchList applies to its candidates.
bool isRegularFile(const char *path)
{
    struct stat info;
    return path != nullptr && path[0] != '\0' && stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool isExecutableFile(const char *path)
{
    // The regular-file test comes first because directories usually carry execute permission too,
    // and access alone would accept them. access checks the real user id, not the effective one.
    return isRegularFile(path) && access(path, X_OK) == 0;
}

std::string currentDirectory()
{
    std::string buffer(256, '\0');
    for (;;) {
        if (getcwd(&buffer[0], buffer.size()) != nullptr)
            return std::string(buffer.c_str());
        // ERANGE alone means the buffer is too small, so it grows to 512, 1024 and so on. Another
        // error, such as a removed current directory, gives "".
        if (errno != ERANGE)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

// The absolute lexical form; "" when the current directory cannot be read.
std::string absolutePath(const std::string &path)
{
    if (path.empty())
        return std::string();
    // An absolute path never asks for the current directory, so it still works when that cannot be
    // read.
    if (path[0] == '/')
        return ut_foldAbsolutePath(path);
    std::string base = currentDirectory();
    if (base.empty())
        return std::string();
    return ut_foldAbsolutePath(base + "/" + path);
}

// The first candidate <directory>/<name> along the ':'-separated list that
// passes the test, as an absolute path; "" when there is none. An empty element
// is the current directory, as execvp takes it, unless skipEmpty is set.
std::string searchList(const char *list, const char *name, bool (*test)(const char *),
                       bool skipEmpty = false)
{
    if (list == nullptr)
        return std::string();
    const char *at = list;
    for (;;) {
        const char *end = strchr(at, ':');
        // The last element has no ':' after it and runs to the end of the list. For the name
        // "java", the list "/bin::/opt/" yields the candidates "/bin/java", "java" and
        // "/opt/java".
        size_t length = end != nullptr ? static_cast<size_t>(end - at) : strlen(at);
        std::string candidate(at, length);
        if (!candidate.empty() && candidate.back() != '/')
            candidate += '/';
        candidate += name;
        if ((length > 0 || !skipEmpty) && test(candidate.c_str())) {
            std::string absolute = absolutePath(candidate);
            // A match whose absolute form cannot be built is passed over and the search goes on
            // with the next element.
            if (!absolute.empty())
                return absolute;
        }
        if (end == nullptr)
            return std::string();
        at = end + 1;
    }
}

} // namespace

// Only a name without '/' is searched for and tested. A name with '/' is returned without checking
// that it exists or can be run, so the caller learns that when it starts the program.
std::string ut_findProgram(const char *program)
{
    if (program == nullptr || program[0] == '\0')
        return std::string();
    if (strchr(program, '/') != nullptr) {
        if (program[0] == '/')
            return program;
        // Joined, not folded: the kernel resolves "..", and symbolic links with it.
        std::string base = currentDirectory();
        return base.empty() ? std::string() : base + "/" + program;
    }
    const char *path = getenv("PATH");
    std::string defaults;
    // Only an unset PATH gets the system default. A PATH set to "" is one empty element, which
    // means the current directory.
    if (path == nullptr) {
        size_t n = confstr(_CS_PATH, nullptr, 0);
        defaults.resize(n > 0 ? n : 1);
        if (n == 0 || confstr(_CS_PATH, &defaults[0], n) == 0)
            defaults = "/bin:/usr/bin";
        // confstr counts the terminating NUL in its size, so the string is cut back to its text.
        // path then points into defaults, which must not change until the search is over.
        defaults.resize(strlen(defaults.c_str()));
        path = defaults.c_str();
    }
    return searchList(path, program, isExecutableFile);
}

UT_API int UT_GetTempDir(char *buffer, int size)
{
    if (buffer == nullptr || size <= 0)
        return 0;
    const char *dir = getenv("TMPDIR");
    if (dir == nullptr || dir[0] == '\0')
        dir = "/tmp";
    size_t n = strlen(dir);
    // Trailing separators go; the first character always stays, so "/" is kept.
    while (n > 1 && dir[n - 1] == '/')
        n--;
    // A result below size means success. "/tmp" with size 5 gives 4; with size 4 the buffer holds
    // "." and the result is 5, the size to ask for.
    if (n >= static_cast<size_t>(size)) {
        // A directory that does not fit is never cut: the buffer gets the
        // current directory, and the result tells the size needed to ask again.
        copyCut(buffer, size, ".");
        return static_cast<int>(n + 1);
    }
    memcpy(buffer, dir, n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

UT_API FILE *UT_GetTempFileName(char *path, int size)
{
    if (path == nullptr || size <= 0)
        return nullptr;
    path[0] = '\0';
    char dir[4096];
    // A directory too long for dir needs no case here: the call has then already stored "." and
    // returned a non-zero size.
    if (UT_GetTempDir(dir, sizeof dir) == 0)
        strcpy(dir, ".");
    std::string name = std::string(dir) + (strcmp(dir, "/") == 0 ? "" : "/") + "ovXXXXXX";
    // Tested before anything is created, so no file is left whose name the caller cannot receive.
    // "/tmp/ovXXXXXX" has 13 characters and needs a size of 14.
    if (name.size() >= static_cast<size_t>(size)) {
        ut_setErrorMessage("Cannot create temprorary file, GetTempFileName() failed",
                           strerror(ENAMETOOLONG));
        ut_traceIf(ut_level_error, 1, "error: error number %ld: %s\n",
                   static_cast<long>(ENAMETOOLONG), UT_ErrorMessage());
        return nullptr;
    }
    // mkstemp creates the file exclusively with mode 0600.
    int fd = mkstemp(&name[0]);
    if (fd < 0) {
        // Saved at once, since the calls below may change errno.
        int error = errno;
        ut_setErrorMessage("Cannot create temprorary file, GetTempFileName() failed",
                           strerror(error));
        ut_traceIf(ut_level_error, 1, "error: error number %ld: %s\n", static_cast<long>(error),
                   UT_ErrorMessage());
        return nullptr;
    }
    FILE *stream = fdopen(fd, "w+");
    if (stream == nullptr) {
        int error = errno;
        const char *text = strerror(error);
        ut_traceIf(ut_level_error, 1, "error: Unable to open temporary file \"%s\": errno %d: %s\n",
                   name.c_str(), error, text != nullptr ? text : "(unknown)");
        close(fd);
        unlink(name.c_str());
        return nullptr;
    }
    // path is filled only on success and stays "" after every failure past the argument check.
    // mkstemp has replaced the X characters in name, so this is the real file name.
    memcpy(path, name.c_str(), name.size() + 1);
    return stream;
}

UT_API int UT_mkdirs(const char *path)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    std::string copy(path);
    size_t at = 0;
    while (at < copy.size()) {
        while (at < copy.size() && copy[at] == '/')
            at++;
        if (at >= copy.size())
            break;
        size_t end = copy.find('/', at);
        if (end == std::string::npos)
            end = copy.size();
        // Each level is a prefix of the whole path: "/a//b/" makes "/a", then "/a//b". Levels
        // already made stay when a later one fails.
        std::string level = copy.substr(0, end);
        if (mkdir(level.c_str(), 0777) != 0 && errno != EEXIST)
            return 0;
        at = end;
    }
    // The last level must now be a directory (EEXIST also covers a plain file).
    return UT_IsDirectory(path);
}

UT_API char *UT_MakeAbsolutePath(const char *path)
{
    if (path == nullptr || path[0] == '\0')
        return nullptr;
    std::string absolute = absolutePath(path);
    if (absolute.empty())
        return nullptr;
    return UT_STRALLOC(absolute.c_str());
}

UT_API int64_t UT_ftello(FILE *stream)
{
    if (stream == nullptr)
        return -1;
    off_t position = ftello(stream);
    return position < 0 ? -1 : static_cast<int64_t>(position);
}

UT_API int UT_fseeko(FILE *stream, int64_t offset, int origin)
{
    // Callers pass 0, 1 or 2, which are mapped by name and so do not depend on the platform's
    // SEEK_ values.
    int whence;
    switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: errno = EINVAL; return -1;
    }
    if (stream == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return fseeko(stream, static_cast<off_t>(offset), whence);
}

UT_API int UT_IsDirectory(const char *path)
{
    struct stat info;
    return path != nullptr && path[0] != '\0' && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

UT_API int UT_IsFile(const char *path)
{
    return isRegularFile(path);
}

UT_API int UT_IsExecutable(const char *path)
{
    return isExecutableFile(path);
}

UT_API FILE *UT_ExclusiveCreate(const char *path, int binary)
{
    if (path == nullptr || path[0] == '\0')
        return nullptr;
    // O_EXCL makes the existence check and the creation one step: an existing file or symbolic
    // link, even a dangling one, makes the call fail.
    int fd = open(path, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0)
        return nullptr;
    FILE *stream = fdopen(fd, binary ? "wb+" : "w+");
    if (stream == nullptr) {
        // The file is ours and still empty: do not leave it behind.
        close(fd);
        unlink(path);
    }
    return stream;
}

UT_API char *UT_FindFile(const char *variable, const char *name)
{
    if (variable == nullptr || name == nullptr || name[0] == '\0' ||
        strlen(name) >= sizeof foundPath)
        return nullptr;
    std::string found;
    // A name with a '/' is taken as it stands and the variable's list is not consulted.
    if (strchr(name, '/') != nullptr) {
        if (isRegularFile(name))
            found = absolutePath(name);
    } else {
        found = searchList(getenv(variable), name, isRegularFile);
    }
    if (found.empty() || found.size() >= sizeof foundPath)
        return nullptr;
    // The result lives in the one static buffer: it must not be freed, and the next successful
    // call overwrites it. A failed search leaves the earlier result intact.
    memcpy(foundPath, found.c_str(), found.size() + 1);
    return foundPath;
}

UT_API char *UT_GetJava2Path(void)
{
    std::string found = searchList(getenv("PATH"), "java", isExecutableFile);
    if (found.empty())
        found = searchList(getenv("JAVA_HOME"), "bin/java", isExecutableFile, true);
    return found.empty() ? nullptr : UT_STRALLOC(found.c_str());
}
