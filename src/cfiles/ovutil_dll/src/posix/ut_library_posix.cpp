// Shared libraries through the dynamic linker.

#include "ut_library.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "ut_files.h"
#include "ut_files_internal.h"
#include "ut_state.h"
#include "ut_string.h"

namespace {

const int kOpenMode = RTLD_NOW | RTLD_LOCAL;

bool endsWith(const std::string &text, const char *suffix, bool ignoreCase)
{
    size_t n = strlen(suffix);
    if (text.size() <= n)
        return false;
    const char *tail = text.c_str() + text.size() - n;
    return ignoreCase ? UT_strcasecmp(tail, suffix) == 0 : strcmp(tail, suffix) == 0;
}

// The file name the dynamic linker is asked for: a path as it stands, a name
// already in the form lib<name>.so as it stands, else lib<name>.so with a
// platform suffix (".dll" in any case, ".so") dropped first.
std::string fileNameOf(const char *name)
{
    std::string file(name);
    if (file.find('/') != std::string::npos ||
        (file.compare(0, 3, "lib") == 0 && endsWith(file, ".so", false)))
        return file;
    if (endsWith(file, ".dll", true))
        file.resize(file.size() - 4);
    else if (endsWith(file, ".so", false))
        file.resize(file.size() - 3);
    return "lib" + file + ".so";
}

// The directory of libovutil.so itself. The dynamic linker searches it through
// the library's run path, but only when it sees this library as the caller of
// dlopen, which an interposed dlopen (a sanitizer's) hides.
std::string ownDirectory()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&UT_LoadLibrary), &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    std::string path(info.dli_fname);
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void *openIn(const std::string &directory, const std::string &file, std::string &reason)
{
    if (directory.empty())
        return nullptr;
    std::string path = directory + "/" + file;
    void *handle = dlopen(path.c_str(), kOpenMode);
    if (handle == nullptr) {
        const char *error = dlerror();
        // A file that is there but does not load explains more than "not found".
        if (error != nullptr && access(path.c_str(), F_OK) == 0)
            reason = error;
    }
    return handle;
}

} // namespace

UT_API void *UT_LoadLibrary(const char *name)
{
    if (name == nullptr || name[0] == '\0') {
        // The failure's own text, not the one an earlier failure left.
        ut_setErrorMessage(name == nullptr ? "Loading of library (null) failed"
                                           : "Loading of library  failed",
                           "no library name given");
        ut_traceIf(ut_level_error, 1, "%s\n", UT_ErrorMessage());
        return nullptr;
    }
    std::string file = fileNameOf(name);
    void *handle = dlopen(file.c_str(), kOpenMode | RTLD_NOLOAD);
    if (handle == nullptr)
        handle = dlopen(file.c_str(), kOpenMode);
    std::string reason;
    if (handle == nullptr) {
        const char *error = dlerror();
        reason = error != nullptr ? error : "unknown error";
        if (file.find('/') == std::string::npos) {
            handle = openIn(ownDirectory(), file, reason);
            const char *engine = getenv("ORVANE_ENGINE_DIR");
            if (handle == nullptr && engine != nullptr)
                handle = openIn(engine, file, reason);
        }
    }
    if (handle != nullptr)
        return handle;
    int number = errno;
    std::string description = std::string("Loading of library ") + name + " failed";
    ut_setErrorMessage(description.c_str(), reason.c_str());
    ut_traceIf(ut_level_error, 1, "error: error number %ld: %s\n", static_cast<long>(number),
               UT_ErrorMessage());
    ut_traceIf(ut_level_error, 1, "%s\n", UT_ErrorMessage());
    return nullptr;
}

UT_API void *UT_Load(const char *name)
{
    return UT_LoadLibrary(name);
}

UT_API int UT_UnloadLibrary(void *handle)
{
    return handle != nullptr && dlclose(handle) == 0;
}

UT_API void *UT_GetFunction(void *handle, const char *name)
{
    if (handle == nullptr || name == nullptr)
        return nullptr;
    return dlsym(handle, name);
}
