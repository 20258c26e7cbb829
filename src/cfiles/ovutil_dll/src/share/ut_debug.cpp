// The utility library's view of the process log: the installed log and its
// cached levels, the substitutions of log-setting texts, and trace output.

#include "ov_version.h"
#include "ut_debug.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>

#include "ovlog.h"
#include "ut_files.h"
#include "ut_general.h"
#include "ut_io.h"
#include "ut_memory.h"
#include "ut_state.h"
#include "ut_system.h"

OVLog *ut_log = nullptr;
int ut_level_error = 0;
int ut_level_snapshot = 0;
int ut_level_malloc = 0;
int ut_level_exec = 0;
int ut_level_util = 0;

namespace {

// The version lines go out once per process, whichever log is installed first.
bool versionWritten = false;
// Components made from the process id count from 1.
std::atomic<int> componentCounter(0);

// The temporary directory with the path separator appended; "" when empty.
char *tempDirWithSeparator()
{
    char small[1024];
    int length = UT_GetTempDir(small, sizeof small);
    char *dir = small;
    if (length >= static_cast<int>(sizeof small)) {
        // A longer path than the buffer holds: ask again with room for it.
        dir = static_cast<char *>(UT_MALLOC(static_cast<size_t>(length) + 1));
        UT_GetTempDir(dir, length + 1);
    }
    size_t used = strlen(dir);
    char *result = static_cast<char *>(UT_MALLOC(used + 2));
    memcpy(result, dir, used);
    if (used > 0)
        result[used++] = '/';
    result[used] = '\0';
    if (dir != small)
        UT_FREE(dir);
    return result;
}

// Copies text with the substitutions into out (when not NULL) and returns the
// length of the result.
size_t substitute(const char *text, const char *component, const char *pid, const char *tempDir,
                  const char *user, char *out)
{
    size_t length = 0;
    auto emit = [&](const char *piece, size_t n) {
        if (out != nullptr)
            memcpy(out + length, piece, n);
        length += n;
    };
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p != '%' || p[1] == '\0') {
            emit(p, 1);
            continue;
        }
        const char *replacement = nullptr;
        switch (p[1]) {
        case 'c': replacement = component; break;
        case 'p': replacement = pid; break;
        case 't': replacement = tempDir; break;
        case 'u': replacement = user; break; // NULL: "%u" stays
        case '%': replacement = "%"; break;
        default: break;
        }
        if (replacement != nullptr)
            emit(replacement, strlen(replacement));
        else
            emit(p, 2);
        ++p;
    }
    return length;
}

} // namespace

char *UT_DebugSubstitute(const char *component, const char *text)
{
    if (text == nullptr)
        return nullptr;
    char *tempDir = tempDirWithSeparator();
    char *user = UT_GetUserName();
    char pid[32];
    snprintf(pid, sizeof pid, "%d", ut_processId());
    char made[64];
    if (component == nullptr) {
        snprintf(made, sizeof made, "%d.%d", ut_processId(), ++componentCounter);
        component = made;
    }

    size_t length = substitute(text, component, pid, tempDir, user, nullptr);
    char *result = static_cast<char *>(UT_MALLOC(length + 1));
    substitute(text, component, pid, tempDir, user, result);
    result[length] = '\0';

    UT_FREE(user);
    UT_FREE(tempDir);
    return result;
}

void UT_SetDebugLog(OVLog *log)
{
    if (log == nullptr)
        return;
    ut_log = log;
    int version = log->getLevel("version");
    if (version != 0 && !versionWritten) {
        versionWritten = true;
        OVLog_print(log, "version: utils: %s %s %s\n", UT_VERSION, OV_BUILD_NAME, OV_BUILD_KIND);
        // Levels compare unsigned, so -1 (everything on) is above 1 as well.
        if (static_cast<unsigned int>(version) > 1u) {
            OVLog_print(log, "version: utils: %s\n", OV_VERSION_REVISION);
            OVLog_print(log, "version: utils: %s\n", OV_UTIL_REVISION);
        }
    }
    ut_level_error = log->getLevel("error");
    ut_level_snapshot = log->getLevel("snapshot");
    ut_level_malloc = log->getLevel("malloc");
    ut_level_exec = log->getLevel("exec");
    ut_level_util = log->getLevel("util");
}

OVLog *UT_CreateDebugLog(void)
{
    if (ut_log != nullptr)
        return ut_log;
    char *setting = UT_DebugSubstitute("consn", getenv("ORVANE_DEBUG"));
    OVLog *log = new (std::nothrow) OVLog(setting, 1, nullptr);
    if (log == nullptr)
        UT_ALLOC_FAILED(sizeof(OVLog));
    UT_FREE(setting);
    UT_SetDebugLog(log);
    return log;
}

void UT_logf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    OVLog *log = ut_log;
    if (log != nullptr) {
        // One entry, in one write: "dumper: " and the text.
        log->vprint(log->getTimestamp(), "dumper: ", format, args);
    } else {
        UT_vprintf(format, args);
    }
    va_end(args);
}

void ut_trace(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    OVLog_vprintSafe(ut_log, format, args);
    va_end(args);
}

void ut_traceIf(int level, int threshold, const char *format, ...)
{
    if (static_cast<unsigned int>(level) < static_cast<unsigned int>(threshold))
        return;
    va_list args;
    va_start(args, format);
    OVLog_vprintSafe(ut_log, format, args);
    va_end(args);
}
