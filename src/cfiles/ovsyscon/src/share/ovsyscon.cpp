// The execution console program.

#include "ovsyscon.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "consolewindow.h"
#include "ovlog.h"
#include "ut_console.h"
#include "ut_debug.h"
#include "ut_memory.h"
#include "ut_process.h"
#include "ut_string.h"

namespace {

OVLog *processLog = nullptr;
int ovsysconLevel = 0;
int errorLevel = 0;
// The console window found by the search; none can be found on this system.
UT_Window consoleWindow = nullptr;

const char kPrompt[] = "\nPress ENTER to exit...\n";

// A decimal number; a non-number reads as 0, and a number out of range as the
// nearest int.
int readNumber(const char *text)
{
    long value = strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// The icon resource id of a kind; any other value keeps the current id.
void readIcon(const char *kind, int &iconId)
{
    if (UT_strcasecmp(kind, "coverage") == 0)
        iconId = 102;
    else if (UT_strcasecmp(kind, "heapwatch") == 0)
        iconId = 103;
    else if (UT_strcasecmp(kind, "profiler") == 0)
        iconId = 104;
}

// When to prompt; any other value keeps the current setting.
void readPrompt(const char *when, int &prompt)
{
    if (UT_strcasecmp(when, "never") == 0)
        prompt = kPromptNever;
    else if (UT_strcasecmp(when, "error") == 0)
        prompt = kPromptError;
    else if (UT_strcasecmp(when, "always") == 0)
        prompt = kPromptAlways;
}

// The configured log with the component's substitutions done.
void configureLog(const char *setting)
{
    char *text = UT_DebugSubstitute("ovsyscon", setting);
    if (text != nullptr)
        processLog->addSettings(text);
    UT_FREE(text);
}

void initLogging()
{
    processLog = new (std::nothrow) OVLog(static_cast<const char *>(nullptr), 1, nullptr);
    if (processLog == nullptr)
        UT_ALLOC_FAILED(sizeof(OVLog));
    // A set ORVANE_DEBUG counts even when it is empty.
    const char *fromEnvironment = getenv("ORVANE_DEBUG");
    const char *first = fromEnvironment != nullptr ? fromEnvironment : OVLOG_BUILTIN_SETTING;
    configureLog(first);
    if (processLog->getLevel("support") != 0) {
        configureLog(OVLOG_BUILTIN_SUPPORT_SETTING);
        configureLog(first);
    }
    UT_SetDebugLog(processLog);

    OVLog_printVersion(processLog, "ovsyscon");
    ovsysconLevel = processLog->getLevel("ovsyscon");
    errorLevel = processLog->getLevel("error");
}

// Logs the result of a console call; a failure is only logged, never fatal.
void checkApiResult(int result, const char *name)
{
    int error = errno;
    OVLog_printIfLevel(processLog, ovsysconLevel, 2, "ovsyscon: %s: %d\n", name, result);
    if (result == 0)
        OVLog_printIfLevel(processLog, errorLevel, 1, "error: failed: %s: %d\n", name, error);
}

// A console that cannot be prepared ends the program: the error line goes to
// the log and to standard error, and the status is 1.
int fail(const char *format, int error)
{
    OVLog_printIfLevel(processLog, errorLevel, 1, format, error);
    fprintf(stderr, format, error);
    fflush(stderr);
    return 1;
}

void logLine(const char *text)
{
    OVLog_printIfLevel(processLog, ovsysconLevel, 1, "%s", text);
}

} // namespace

int readConsoleOptions(int argc, char **argv, ConsoleSettings &settings)
{
    int i = 1;
    while (i < argc) {
        const char *option = argv[i];
        bool takesValue = strcmp(option, "-h") == 0 || strcmp(option, "-w") == 0 ||
                          strcmp(option, "-x") == 0 || strcmp(option, "-y") == 0 ||
                          strcmp(option, "-t") == 0 || strcmp(option, "-title") == 0 ||
                          strcmp(option, "-i") == 0 || strcmp(option, "-sl") == 0 ||
                          strcmp(option, "-p") == 0;
        if (strcmp(option, "-sb") == 0) {
            i++;
            continue;
        }
        if (!takesValue)
            break;
        // Given as the last argument, the option has no value and changes nothing.
        if (i + 1 >= argc)
            return argc;
        const char *value = argv[i + 1];
        i += 2;
        if (strcmp(option, "-h") == 0)
            settings.height = readNumber(value);
        else if (strcmp(option, "-w") == 0)
            settings.width = readNumber(value);
        else if (strcmp(option, "-x") == 0)
            settings.left = readNumber(value);
        else if (strcmp(option, "-y") == 0)
            settings.top = readNumber(value);
        else if (strcmp(option, "-t") == 0 || strcmp(option, "-title") == 0)
            settings.title = value;
        else if (strcmp(option, "-i") == 0)
            readIcon(value, settings.iconId);
        else if (strcmp(option, "-p") == 0)
            readPrompt(value, settings.prompt);
        // "-sl" takes a value that means nothing here.
    }
    if (i < argc && (strcmp(argv[i], "-e") == 0 || strcmp(argv[i], "--") == 0))
        i++;
    return i;
}

int consoleMain(int argc, char **argv)
{
    initLogging();
    if (ovsysconLevel != 0) {
        for (int i = 0; i < argc; i++)
            OVLog_print(processLog, "ovsyscon: argv[%d]: %s\n", i, argv[i]);
    }

    ConsoleSettings settings;
    int first = readConsoleOptions(argc, argv, settings);
    std::vector<const char *> command(argv + first, argv + argc);
    command.push_back(nullptr);

    // The terminal the program runs in stands for a console of its own: there
    // is no new one to allocate.
    logLine("ovsyscon: creating new Console\n");

    logLine("ovsyscon: creating Console handles\n");
    if (!UT_OpenConsoleInput())
        return fail("error: unable to CreateFile(CONIN$): %d\n", errno);
    if (!UT_OpenConsoleOutput())
        return fail("error: unable to CreateFile(CONOUT$): %d\n", errno);

    logLine("ovsyscon: finding window handle\n");
    std::string searchTitle = "ovsyscon - " + std::to_string(UT_GetProcessID());
    if (!UT_SetConsoleTitle(searchTitle.c_str()))
        return fail("error: unable to SetConsoleTitle(): %d\n", errno);
    consoleWindow = findWindowTitled(searchTitle.c_str());

    logLine("ovsyscon: setting window characteristics\n");
    checkApiResult(UT_SetConsoleTitle(settings.title), "SetConsoleTitle()");
    // The window's icon and position need the window, which cannot be found
    // here: both stay as they are.
    if (consoleWindow == nullptr)
        OVLog_printIfLevel(processLog, ovsysconLevel, 2,
                           "ovsyscon: no console window: icon %d and position unchanged\n",
                           settings.iconId);

    checkApiResult(UT_SetConsoleTextAttribute(UT_BACKGROUND_BLUE | UT_BACKGROUND_GREEN |
                                              UT_BACKGROUND_RED | UT_BACKGROUND_INTENSITY),
                   "SetConsoleTextAttribute()");
    checkApiResult(UT_SetConsoleSize(settings.width, settings.height), "SetConsoleWindowInfo()");
    checkApiResult(UT_ClearConsole(), "FillConsoleOutputCharacter()");

    logLine("ovsyscon: launching child process\n");
    int status = 1;
    if (command[0] == nullptr)
        logLine("ovsyscon: no command to run\n");
    else
        UT_SpawnWait(command.data(), nullptr, &status);
    OVLog_printIfLevel(processLog, ovsysconLevel, 1, "ovsyscon: child process returned status %d\n",
                       status);

    if (settings.prompt == kPromptAlways || (settings.prompt == kPromptError && status != 0)) {
        fflush(stderr);
        fwrite(kPrompt, 1, sizeof kPrompt - 1, stderr);
        fflush(stderr);
        checkApiResult(UT_FlushConsoleInput(), "FlushConsoleInputBuffer()");
        getchar();
    }
    // The console outlives the program here: it gets its own colours back.
    UT_ResetConsoleTextAttribute();
    return status;
}
