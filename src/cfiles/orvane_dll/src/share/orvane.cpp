// The start-up of the engine: settings file, console-message recording, the
// process log and the engine's option list.

#include "orvane.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "ut_codepage.h"
#include "ut_debug.h"
#include "ut_general.h"
#include "ut_io.h"
#include "ut_memory.h"
#include "ut_properties.h"
#include "ut_string.h"

namespace {

// The rows share this array. The largest parameter count is two, in ov_bad_jvm_interface, so a row
// with three parameters needs a longer array.
const int kTextParams[] = {UT_CMSG_PARAM_STRING, UT_CMSG_PARAM_STRING};

// The key is turned into text, so ov_cm_launch is both the constant passed to UT_Fatal and the
// string "ov_cm_launch" in its row. A count of 0 gives a null parameter array.
#define OV_ROW(key, severity, count, text)                                                         \
    {                                                                                              \
        UT_CMSG_CAT_SYSTEM, #key, severity, text, count, (count) > 0 ? kTextParams : nullptr       \
    }

// The size comes from the constant, not from the rows: with fewer rows than
// OV_ENGINE_MESSAGES_COUNT the last entries would be zero-filled, so change both together.
const UT_Cmsg kEngineMessages[OV_ENGINE_MESSAGES_COUNT] = {
    OV_ROW(ov_home_unknown, UT_CMSG_SEV_FATAL, 0,
           "Unable to determine Orvane directory; use -ov_orvane_home\n"),
    OV_ROW(ov_missing_ovl, UT_CMSG_SEV_FATAL, 0, "internal error: No OVL file option given.\n"),
    OV_ROW(ov_ovl_error, UT_CMSG_SEV_FATAL, 1, "Unable to parse OVL file \"%s\".\n"),
    OV_ROW(ov_no_conn_file, UT_CMSG_SEV_FATAL, 0, "Unable to create temporary connection file.\n"),
    OV_ROW(ov_cm_launch, UT_CMSG_SEV_FATAL, 0,
           "internal error: Unable to launch Orvane Connection Manager.\n"),
    OV_ROW(ov_client_launch, UT_CMSG_SEV_FATAL, 0, "Unable to launch Orvane Engine.\n"),
    OV_ROW(ov_unknown_function, UT_CMSG_SEV_ERROR, 1,
           "Unrecognized Orvane client for -ov_function: \"%s\"\n"),
    OV_ROW(ov_bad_jvm_interface, UT_CMSG_SEV_ERROR, 2,
           "internal error: invalid value \"%s\" for %s.\n"),
    OV_ROW(ov_client_load, UT_CMSG_SEV_ERROR, 1, "internal error: Unable to load %s library.\n"),
    OV_ROW(ov_client_init_func, UT_CMSG_SEV_ERROR, 1,
           "internal error: Unable to find initialization function in %s library.\n"),
};

#undef OV_ROW

// The names recorded when the process environment cannot be read as a block.
const char *const kEnvironmentNames[] = {"SHLIB_PATH",
                                         "PATH",
                                         "LIBPATH",
                                         "LD_LIBRARY_PATH",
                                         "LANG",
                                         "LD_ASSUME_KERNEL",
                                         "JR_CODECACHE",
                                         "JITC_COMPILEOPT",
                                         "JAVA_TOOL_OPTIONS",
                                         "_JAVA_OPTIONS",
                                         "JAVA_HOME",
                                         "JAVA_DUMP_TOOL",
                                         "JAVA_DUMP_OPTS",
                                         "IBM_MIXED_MODE_THRESHOLD",
                                         "IBM_JAVA_OPTIONS",
                                         "DISPLAY",
                                         "CLASSPATH",
                                         "AIXTHREAD_SCOPE",
                                         "AIXTHREAD_RWLOCK_DEBUG",
                                         "AIXTHREAD_MUTEX_DEBUG",
                                         "AIXTHREAD_MNRATIO",
                                         "AIXTHREAD_COND_DEBUG",
                                         nullptr};

// Printed by setUpEngineLog when the substitutions setting is on but has no arguments of its own.
const char kDefaultSubstitutions[] = "user: %u, temporary directory: %t";

// Process-wide state; made by the first entry call and kept until the process
// ends (the option list, the log and the locks pass to the analysis library).
bool initialised = false;
// True until the pending messages are put into the option list; later messages are not recorded.
bool recording = true;
// Raised before use, so the first recorded message has number 1.
unsigned long messageCounter = 0;
// Messages wait here because they can be issued before the engine's option list has been read.
UT_OptionList *pendingMessages = nullptr;
// The option list lives here rather than on the stack: the analysis library is
// handed its address and may keep it.
UT_OptionList *engineOptions = nullptr;
// lockIO and unlockIO fetch this pointer at each call, so the object stays and only its inner lock
// is replaced.
ForwardingLock *ioLock = nullptr;
ForwardingLock *logLock = nullptr;
OVLog *processLog = nullptr;
// Both levels are read once, at the end of the log set-up; settings added to the log afterwards do
// not change them.
int initLevel = 0;
int errorLevel = 0;
char *orvaneHome = nullptr;
// Stays null when the settings give no interface; engineVmInterface supplies the default.
char *vmInterface = nullptr;

ForwardingLock *newForwardingLock()
{
    ForwardingLock *lock = new (std::nothrow) ForwardingLock(OVNullLock::shared());
    if (lock == nullptr) {
        UT_ALLOC_FAILED(sizeof(ForwardingLock));
    }
    return lock;
}

// Configures the log with a log-setting text, when there is one.
void configureLog(const char *text)
{
    // The text is null when, for example, no -ov_debug option was given.
    if (text != nullptr) {
        processLog->addSettings(text);
    }
}

// The built-in setting with the component's substitutions done.
void configureBuiltIn(const char *setting)
{
    char *text = UT_DebugSubstitute("engine", setting);
    configureLog(text);
    UT_FREE(text);
}

bool nonEmpty(const char *text)
{
    return text != nullptr && text[0] != '\0';
}

// Adds one orvane.engine.env. property for each variable, with the values of secret-looking names
// replaced. The fixed name table is used only when there is no environment block; an empty block
// records nothing.
void recordEnvironment(UT_OptionList **list)
{
    char **environment = UT_GetEnviron();
    if (environment != nullptr) {
        for (char **entry = environment; *entry != nullptr; ++entry) {
            // The split is at the first equals sign, so A=b=c is recorded as name A with value
            // b=c.
            const char *equals = strchr(*entry, '=');
            if (equals == nullptr) {
                continue;
            }
            std::string name(*entry, static_cast<size_t>(equals - *entry));
            addEngineProperty(list, "orvane.engine.env.", name.c_str(),
                              recordedEnvironmentValue(name.c_str(), equals + 1));
        }
        return;
    }
    for (const char *const *name = kEnvironmentNames; *name != nullptr; ++name) {
        const char *value = getenv(*name);
        if (value != nullptr) {
            addEngineProperty(list, "orvane.engine.env.", *name,
                              recordedEnvironmentValue(*name, value));
        }
    }
}

} // namespace

const UT_Cmsg *engineMessages()
{
    return kEngineMessages;
}
OVLog *engineLog()
{
    return processLog;
}
int engineInitLevel()
{
    return initLevel;
}
int engineErrorLevel()
{
    return errorLevel;
}
const char *engineHome()
{
    return orvaneHome;
}
const char *engineVmInterface()
{
    return vmInterface != nullptr ? vmInterface : "jvmpi";
}
ForwardingLock *engineLogLock()
{
    return logLock;
}
ForwardingLock *engineIOLock()
{
    return ioLock;
}

// Runs the start-up in a fixed order: read the settings, build the log and option list, start the
// Connection Manager, enter the client library. A failed step goes to UT_Fatal, so the result is 0
// whenever the function returns.
int initEngine(JavaVM *vm, const char *options)
{
    // A second call, say through the other entry point, returns 0 without looking at its options.
    if (initialised) {
        return 0;
    }
    initialised = true;

    // Installed before anything else so that messages issued while the settings are read are
    // recorded too.
    UT_ConsoleMessageIssuer(recordEngineConsoleMessage);

    char *settingsPath = nullptr;
    // The agent's option text is the path of the settings file and wins over ORVANE_OVL, which is
    // then neither read nor removed.
    if (nonEmpty(options)) {
        settingsPath = UT_STRALLOC(options);
    } else {
        const char *variable = getenv("ORVANE_OVL");
        if (!nonEmpty(variable)) {
            UT_Fatal(OV_FATAL_EXIT, kEngineMessages, ov_missing_ovl);
        }
        // Copied first, because the text from getenv belongs to the environment and may not
        // outlive the removal.
        settingsPath = UT_STRALLOC(variable);
        // The Connection Manager and any other child must not take the
        // settings a second time.
        removeEnvironmentVariable("ORVANE_OVL");
    }

    engineOptions = UT_readOvlPropertiesFile(settingsPath);
    if (engineOptions == nullptr) {
        UT_Fatal(OV_FATAL_EXIT, kEngineMessages, ov_ovl_error, settingsPath);
    }

    // Sets the home directory, log and interface name that the next two steps read through the
    // engine getters.
    processEngineOptions(&engineOptions);

    // Goes before the client library because it still changes the list: when it makes a temporary
    // connection file, it adds -ov_connection_file for the client to find.
    if (!launchConnectionManager(&engineOptions)) {
        UT_Fatal(OV_FATAL_EXIT, kEngineMessages, ov_cm_launch);
    }
    if (!loadClientLibrary(vm, &engineOptions)) {
        UT_Fatal(OV_FATAL_EXIT, kEngineMessages, ov_client_launch);
    }

    UT_FREE(settingsPath);
    return 0;
}

int recordEngineConsoleMessage(const UT_Cmsg *message, va_list arguments)
{
    if (recording && message != nullptr) {
        ++messageCounter;
        va_list copy;
        // Walking a va_list uses it up; the copy leaves the issuer's own arguments as they were.
        va_copy(copy, arguments);
        UT_PropertyIssuer("orvane.cmsg.orvane", messageCounter, &pendingMessages, message, copy);
        va_end(copy);
    }
    return 0;
}

// Called just before the list passes to the client library, which is why recording ends here.
void appendPendingConsoleMessages(UT_OptionList **list)
{
    UT_appendListToOptionList(list, pendingMessages);
    UT_freeOptionList(&pendingMessages);
    recording = false;
}

// The new property goes to the front, so properties added in a loop end up in reverse order. A
// null name leaves the prefix alone as the property's name.
void addEngineProperty(UT_OptionList **list, const char *prefix, const char *name,
                       const char *value)
{
    std::string property = std::string(prefix) + (name != nullptr ? name : "");
    UT_Option *option = UT_createOption(property.c_str(), value);
    UT_OptionList *node = UT_prependToOptionList(list, option);
    // When the list did not take this very option, it is still ours and is freed here.
    if (node == nullptr || node->option != option) {
        UT_freeOption(option);
    }
}

// The words match anywhere and in any case, so db_password and MyTokenFile count. _KEY matches
// only at the end: API_KEY counts, while KEYBOARD and plain KEY do not.
bool isSecretEnvironmentName(const char *name)
{
    if (name == nullptr) {
        return false;
    }
    std::string upper(name);
    for (char &c : upper) {
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF.
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    static const char *const kSecretWords[] = {"PASSWORD", "SECRET", "TOKEN", "CREDENTIAL"};
    for (const char *word : kSecretWords) {
        if (upper.find(word) != std::string::npos) {
            return true;
        }
    }
    // The length test comes first; for a shorter name the subtraction would wrap around.
    return upper.size() >= 4 && upper.compare(upper.size() - 4, 4, "_KEY") == 0;
}

// Returns the caller's own pointer or a constant, so there is nothing to free.
const char *recordedEnvironmentValue(const char *name, const char *value)
{
    return isSecretEnvironmentName(name) ? "<redacted>" : value;
}

// Replaces the raw settings list with the engine's own. An entry foo=1 survives only as
// orvane.engine.ovl.foo, while -ov_function stays as an option and is recorded as well.
void processEngineOptions(UT_OptionList **list)
{
    // The lock is made before its callbacks are registered, so the first locked output already
    // finds it.
    ioLock = newForwardingLock();
    UT_io_initialize(lockIO, unlockIO);

    // Comes before the collecting below: the -ov_debug option it takes out is neither kept nor
    // recorded.
    setUpEngineLog(list);

    // The options and properties of the settings file, each group in file
    // order, then every settings entry recorded as a property in front.
    UT_OptionList *engine = nullptr;
    UT_collectOptionsWithPrefix(&engine, *list, "-ov_");
    UT_collectOptionsWithPrefix(&engine, *list, "orvane.");
    for (const UT_OptionList *node = *list; node != nullptr; node = node->next) {
        if (node->option != nullptr && node->option->name != nullptr) {
            addEngineProperty(&engine, "orvane.engine.ovl.", node->option->name,
                              node->option->value);
        }
    }
    // The old list can go only now, since the loop above reads names and values from it.
    UT_freeOptionList(list);
    *list = engine;

    UT_AddOrvaneOptions(list, "engine");
    recordEnvironment(list);

    // Taken out of the list, so the client does not get it as an option; the decoded copy in
    // orvaneHome serves the rest of the run.
    UT_Option *home = UT_findAndRemoveOption(list, "-ov_orvane_home");
    if (home == nullptr || !nonEmpty(home->value)) {
        UT_freeOption(home);
        UT_Fatal(OV_FATAL_EXIT, kEngineMessages, ov_home_unknown);
    }
    orvaneHome = UT_DecodeUTF(home->value);
    UT_freeOption(home);

    UT_Option *interface = UT_findAndRemoveOption(list, "-ov_vm_interface");
    if (interface != nullptr && interface->value != nullptr) {
        vmInterface = UT_STRALLOC(interface->value);
    }
    UT_freeOption(interface);
}

// Settings are added from the environment first and from -ov_debug second, so the option has the
// last word. The levels are read only after the last addition.
void setUpEngineLog(UT_OptionList **list)
{
    logLock = newForwardingLock();
    processLog = new (std::nothrow) OVLog(static_cast<const char *>(nullptr), 1, logLock);
    if (processLog == nullptr) {
        UT_ALLOC_FAILED(sizeof(OVLog));
    }

    char *fromEnvironment = UT_DebugSubstitute("engine", getenv("ORVANE_DEBUG"));
    configureLog(fromEnvironment);

    char *fromOption = nullptr;
    UT_Option *debug = UT_findAndRemoveOption(list, "-ov_debug");
    if (debug != nullptr) {
        fromOption = UT_DebugSubstitute("engine", debug->value);
        configureLog(fromOption);
        UT_freeOption(debug);
    }

    // An empty text counts as no setting: with ORVANE_DEBUG set to nothing and no -ov_debug, the
    // built-in setting applies.
    if (!nonEmpty(fromEnvironment) && !nonEmpty(fromOption)) {
        configureBuiltIn(OVLOG_BUILTIN_SETTING);
    }
    if (processLog->getLevel("support") != 0) {
        // The support setting goes under the user's, so theirs still win.
        configureBuiltIn(OVLOG_BUILTIN_SUPPORT_SETTING);
        // Both are added again in the same order, which keeps the option above the environment.
        configureLog(fromEnvironment);
        configureLog(fromOption);
    }
    UT_FREE(fromEnvironment);
    UT_FREE(fromOption);

    initLevel = processLog->getLevel("init");
    errorLevel = processLog->getLevel("error");
    UT_SetDebugLog(processLog);

    OVLog_printVersion(processLog, "Orvane");

    if (processLog->getLevel("substitutions") != 0) {
        const char *arguments = processLog->getArgs("substitutions");
        char *text =
            UT_DebugSubstitute("engine", nonEmpty(arguments) ? arguments : kDefaultSubstitutions);
        OVLog_print(processLog, "%s: %s\n", "engine", text);
        UT_FREE(text);
    }
}
