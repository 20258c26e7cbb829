// ovdemo: sets up the process log the way the engine's programs do (ORVANE_DEBUG, else
// the built-in setting), writes a few log entries, issues a console message and tells
// where the log file went.

#include <stdlib.h>
#include <string.h>

#include "ovlog.h"
#include "ut_cmsg.h"
#include "ut_debug.h"
#include "ut_io.h"
#include "ut_memory.h"

namespace {

const int oneString[] = {UT_CMSG_PARAM_STRING};

const UT_Cmsg demoMessages[] = {
    {UT_CMSG_CAT_SYSTEM, "demo_log_file", UT_CMSG_SEV_INFO, "ovdemo: the log of this run is %s\n",
     1, oneString},
    {UT_CMSG_CAT_SYSTEM, "demo_no_log_file", UT_CMSG_SEV_INFO,
     "ovdemo: no log file is set; the log goes to standard error\n", 0, nullptr},
};

// The file a "logfile" entry names: its argument text is either the path itself or a
// setting of its own whose "name" entry is the path.
const char *logFileName(OVLog *log, OVLogSettings *&inner)
{
    const char *args = log->getArgs("logfile");
    if (args == nullptr || *args == '\0')
        return nullptr;
    if (strpbrk(args, "(),") == nullptr)
        return args;
    inner = new OVLogSettings(args, 1, 0);
    return inner->getArgs("name");
}

} // namespace

int main(int argc, char **argv)
{
    UT_io_initialize(nullptr, nullptr);

    const char *env = getenv("ORVANE_DEBUG");
    const char *setting = (env != nullptr && *env != '\0') ? env : OVLOG_BUILTIN_SETTING;
    char *text = UT_DebugSubstitute("demo", setting);
    OVLog *log = new OVLog(text, 1, nullptr);
    UT_SetDebugLog(log);

    OVLog_printIf(log, "launcher", 1, "launcher: ovdemo started with %d argument(s)\n", argc - 1);
    OVLog_printIf(log, "launcher", 1, "launcher: log setting \"%s\"\n", text);
    for (int i = 1; i < argc; i++)
        OVLog_printIf(log, "launcher", 2, "launcher: argument %d: %s\n", i, argv[i]);
    UT_logf("%d log categories are set\n", [log] {
        OVList names;
        log->getSettings().getNames(names);
        return names.size();
    }());

    OVLogSettings *inner = nullptr;
    const char *file = logFileName(log, inner);
    if (file != nullptr)
        UT_ConsoleMessage(demoMessages, 0, file);
    else
        UT_ConsoleMessage(demoMessages, 1);

    OVLog_printIf(log, "launcher", 1, "launcher: ovdemo done\n");
    delete inner;
    delete log;
    UT_FREE(text);
    return 0;
}
