// The agent's two option tables: the environment table, applied before the JVM
// interface is obtained, and the client table, applied just before the analysis
// client is loaded. Each handler that records its value puts a property
// orvane.actual.option.<name> or orvane.engine.internal.option.<name> at the
// head of the option list that the client receives.

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "agent.h"
#include "ut_codepage.h"
#include "ut_io.h"
#include "ut_memory.h"
#include "ut_properties.h"
#include "ut_snapshot.h"
#include "ut_timing.h"

namespace {

// Turns the agent's -ov_ options into fields of the shared agent object and into properties for
// the client. Each table row ties an option name to a handler, which takes a null option as "not
// given" and returns 1 to go on or 0 to refuse. A typical handler checks the value, stores it in
// agent and then calls record. Order matters in places, since the task priority looks at the task
// set before it. The connection-file handler differs from the rest: it blocks until the file it
// names is complete.
const char ACTUAL[] = "orvane.actual.option.";
// Used for the agent's internal settings; the messages, quiet, warn, function, snapshot directory
// and output file handlers use ACTUAL instead.
const char INTERNAL[] = "orvane.engine.internal.option.";

void record(const char *prefix, const char *name, const char *value)
{
    std::string key = std::string(prefix) + name;
    UT_Option *old;
    // Loops until no entry with this key is left, so the list ends up with exactly one, holding
    // the newest value.
    while ((old = UT_findAndRemoveOption(&agent.options, key.c_str())) != nullptr)
        UT_freeOption(old);
    UT_prependToOptionList(&agent.options, UT_createOption(key.c_str(), value));
}

void recordNumber(const char *prefix, const char *name, unsigned long long value)
{
    // The largest 64-bit value has 20 digits, so 32 bytes leave room for the terminator.
    char text[32];
    UT_snprintf(text, sizeof text, "%llu", value);
    record(prefix, name, text);
}

void recordSigned(const char *prefix, const char *name, long value)
{
    char text[32];
    UT_snprintf(text, sizeof text, "%ld", value);
    record(prefix, name, text);
}

const char *boolText(bool value)
{
    return value ? "true" : "false";
}

bool validBoolean(UT_Option *option)
{
    // The null pointer closes the variable argument list of accepted words, and the cast gives it
    // the type of the other arguments.
    return UT_validateSingleValue(option, "true", "false", (const char *)nullptr) != 0;
}

long numberOf(const UT_Option *option)
{
    // strtol yields 0 for text without a number and gives no error here, so handlers call
    // UT_validateNumericValue first.
    return strtol(option->value, nullptr, 10);
}

char *copyOf(const char *text)
{
    return UT_STRALLOC(text);
}

// ---- Environment table --------------------------------------------------------------

int applyMessages(const char *name, UT_Option *option)
{
    if (option == nullptr)
        return 1;
    char *decoded = UT_DecodeUTF(option->value);
    int result = UT_SetMessages(decoded);
    record(ACTUAL, name, decoded);
    UT_FREE(decoded);
    return result;
}

int applyQuiet(const char *name, UT_Option *option)
{
    if (option == nullptr)
        return 1;
    if (!validBoolean(option))
        return 0;
    bool quiet = UT_getBooleanValue(option) != 0;
    UT_SetQuietOutput(quiet ? 1 : 0);
    // applyWarn sets the same level, so when both options are given the handler that runs later
    // decides it; -ov_warn stands after -ov_quiet in the table.
    if (quiet)
        UT_SetWarningLevel(0);
    record(ACTUAL, name, boolText(quiet));
    return 1;
}

int applyWarn(const char *name, UT_Option *option)
{
    // Maps the option's scale onto levels 0 to 5: 4 becomes 3, 7 becomes 4, and 25 uses index 9
    // and becomes 5. The property still records 25.
    static const unsigned int levels[] = {0, 1, 2, 3, 3, 4, 4, 4, 5, 5};
    if (option == nullptr)
        return 1;
    if (!UT_validateNumericValue(option, 0, LONG_MAX))
        return 0;
    long value = numberOf(option);
    // Values past the map take its last entry.
    long index = value < 10 ? value : 9;
    UT_SetWarningLevel(levels[index]);
    recordSigned(ACTUAL, name, value);
    return 1;
}

int applyFunction(const char *name, UT_Option *option)
{
    if (option == nullptr) {
        // In the environment table this is the one option whose absence is an error.
        UT_Error(ag_messages, ag_no_function);
        return 0;
    }
    if (!UT_validateSingleValue(option, "performance", "coverage", (const char *)nullptr))
        return 0;
    // Validation has left only two words, so anything but performance means coverage. The
    // function, library and display name are set together and must stay in step.
    if (UT_matches(option, "performance")) {
        agent.function = AG_FUNCTION_PERFORMANCE;
        agent.instrumentation = 11;
        agent.clientLibrary = "profiler";
        agent.clientDisplayName = "Profiler";
    } else {
        agent.function = AG_FUNCTION_COVERAGE;
        agent.instrumentation = 451;
        agent.clientLibrary = "coverage";
        agent.clientDisplayName = "Coverage";
    }
    record(ACTUAL, name, option->value);
    return 1;
}

int applyProgramName(const char *name, UT_Option *option)
{
    if (option == nullptr)
        return 1;
    agent.programName = copyOf(option->value);
    record(INTERNAL, name, option->value);
    return 1;
}

int applyMainClass(const char *name, UT_Option *option)
{
    if (option == nullptr)
        return 1;
    // The slashes are replaced in a copy, which leaves the option's own text as it was:
    // com/acme/Main is stored and recorded as com.acme.Main.
    char *value = copyOf(option->value);
    for (char *p = value; *p != '\0'; p++)
        if (*p == '/' || *p == '\\')
            *p = '.';
    agent.mainClass = value;
    record(INTERNAL, name, value);
    return 1;
}

int applyIsApplication(const char *name, UT_Option *option)
{
    if (option != nullptr) {
        if (!validBoolean(option))
            return 0;
        agent.isApplication = UT_getBooleanValue(option) != 0;
    } else {
        // Without the option the agent counts as running an application, and that default is
        // recorded too, so the client gets the property either way.
        agent.isApplication = true;
    }
    record(INTERNAL, name, boolText(agent.isApplication));
    return 1;
}

int applyServerClasses(const char *name, UT_Option *option)
{
    if (option == nullptr)
        return 1;
    int count = 0;
    char **packages = UT_parseOptionValues(option->value, &count);
    if (packages == nullptr || count == 0) {
        UT_Error(ag_messages, ag_bad_server_classes);
        return 0;
    }
    // The parsed array is kept, not freed, because agent.serverClasses points straight at it.
    agent.serverClasses = packages;
    agent.serverClassCount = count;
    record(INTERNAL, name, option->value);
    return 1;
}

int applyGcsPerRequest(const char *name, UT_Option *option)
{
    if (option != nullptr) {
        if (!UT_validateNumericValue(option, 1, INT_MAX))
            return 0;
        agent.gcsPerRequest = (int)numberOf(option);
    } else {
        // The default of 4 is recorded like a given value.
        agent.gcsPerRequest = 4;
    }
    recordSigned(INTERNAL, name, agent.gcsPerRequest);
    return 1;
}

int applyCopyClassBytes(const char *name, UT_Option *option)
{
    if (option == nullptr)
        return 1;
    if (!validBoolean(option))
        return 0;
    agent.copyClassBytes = UT_getBooleanValue(option) != 0;
    record(INTERNAL, name, boolText(agent.copyClassBytes));
    return 1;
}

// Shared by the CPU timing and TLS options, which differ only in the flag that builtin points to.
// An absent option leaves that flag at its earlier value.
int applyBuiltinOrJvm(const char *name, UT_Option *option, bool *builtin)
{
    if (option == nullptr)
        return 1;
    if (!UT_validateSingleValue(option, "builtin", "jvm", (const char *)nullptr))
        return 0;
    *builtin = UT_matches(option, "builtin") != 0;
    record(INTERNAL, name, option->value);
    return 1;
}

int applyCpuTiming(const char *name, UT_Option *option)
{
    return applyBuiltinOrJvm(name, option, &agent.builtinCpuTiming);
}

int applyCpuScale(const char *name, UT_Option *option)
{
    if (option == nullptr)
        return 1;
    if (!UT_validateNumericValue(option, INT_MIN, INT_MAX))
        return 0;
    // A negative value wraps round to its unsigned 32-bit form.
    agent.cpuScale = (uint32_t)(int32_t)numberOf(option);
    // Recorded in the unsigned form, so a given -1 reaches the client as 4294967295.
    recordNumber(INTERNAL, name, agent.cpuScale);
    return 1;
}

int applyTls(const char *name, UT_Option *option)
{
    return applyBuiltinOrJvm(name, option, &agent.builtinTls);
}

int applyLockPool(const char *name, UT_Option *option)
{
    if (option == nullptr)
        return 1;
    if (!UT_validateNumericValue(option, 0, INT_MAX))
        return 0;
    agent.lockPoolRequest = (int)numberOf(option);
    // The request is recorded as given, not rounded to a pool size: 30 stays 30, though
    // agentLockPoolSize would make it 59.
    recordSigned(INTERNAL, name, agent.lockPoolRequest);
    return 1;
}

int applyAgentBci(const char *name, UT_Option *option)
{
    if (option == nullptr)
        return 1;
    agent.agentBci = copyOf(option->value);
    record(INTERNAL, name, option->value);
    return 1;
}

int applyOrvaneHome(const char *name, UT_Option *option)
{
    if (option == nullptr)
        return 1;
    agent.orvaneHome = UT_DecodeUTF(option->value);
    // The agent keeps the decoded path, while the property carries the text as it was given.
    record(INTERNAL, name, option->value);
    return 1;
}

int applyTagUnset(const char *, UT_Option *option)
{
    // Only checks the value; nothing is stored or recorded.
    return option == nullptr || validBoolean(option) ? 1 : 0;
}

int applyVmTask(const char *name, UT_Option *option)
{
    if (option == nullptr)
        return 1;
    agent.vmTask = copyOf(option->value);
    record(INTERNAL, name, option->value);
    return 1;
}

int applyVmTaskPriority(const char *name, UT_Option *option)
{
    if (option == nullptr)
        return 1;
    if (!UT_validateNumericValue(option, 1, 10))
        return 0;
    agent.vmTaskPriority = (int)numberOf(option);
    // A priority without a task is stored but not recorded. This relies on applyVmTask having run,
    // hence -ov_vm_task stands ahead of this option in the table.
    if (agent.vmTask != nullptr)
        recordSigned(INTERNAL, name, agent.vmTaskPriority);
    return 1;
}

int applyNothing(const char *, UT_Option *)
{
    // Accepts an option with any value and ignores it, which still gives its name a row in the
    // table.
    return 1;
}

#define ROW(var, name, fn) UT_OptionDescriptor var = {name, nullptr, nullptr, 0, fn, nullptr}

ROW(rowMessages, "-ov_messages", applyMessages);
ROW(rowQuiet, "-ov_quiet", applyQuiet);
ROW(rowWarn, "-ov_warn", applyWarn);
ROW(rowFunction, "-ov_function", applyFunction);
ROW(rowProgramName, "-ov_program_name", applyProgramName);
ROW(rowMainClass, "-ov_main_class", applyMainClass);
ROW(rowIsApplication, "-ov_is_application", applyIsApplication);
ROW(rowServerClasses, "-ov_server_classes", applyServerClasses);
ROW(rowGcsPerRequest, "-ov_gcs_per_request", applyGcsPerRequest);
ROW(rowCopyClassBytes, "-ov_copy_class_bytes", applyCopyClassBytes);
ROW(rowCpuTiming, "-ov_vm_cpu_timing", applyCpuTiming);
ROW(rowCpuScale, "-ov_vm_cpu_scale", applyCpuScale);
ROW(rowTls, "-ov_vm_tls", applyTls);
ROW(rowLockPool, "-ov_vm_lock_pool", applyLockPool);
ROW(rowAgentBci, "-ov_vm_agent_bci", applyAgentBci);
ROW(rowOrvaneHome, "-ov_orvane_home", applyOrvaneHome);
ROW(rowTagUnset, "-ov_vm_tag_unset", applyTagUnset);
ROW(rowVmTask, "-ov_vm_task", applyVmTask);
ROW(rowVmTaskPriority, "-ov_vm_task_priority", applyVmTaskPriority);
ROW(rowDisableGcHd, "-ov_disable_gc_hd", applyNothing);

// ---- Client table ---------------------------------------------------------------------

int applySnapshotDir(const char *name, UT_Option *option)
{
    // An absent or empty value falls back to the default directory, which then goes through the
    // same check as a given one.
    char *dir = option != nullptr && option->value != nullptr && option->value[0] != '\0'
                    ? UT_DecodeUTF(option->value)
                    : UT_SFDefaultDirectory();
    if (dir == nullptr || !UT_SFCheckDirectory(dir)) {
        UT_Error(ag_messages, ag_bad_snapshot_dir, dir != nullptr ? dir : "(null)");
        UT_FREE(dir);
        return 0;
    }
    // The agent takes over the string here; the refusal path above frees it instead.
    agent.snapshotDir = dir;
    record(ACTUAL, name, dir);
    return 1;
}

int applyOutputFile(const char *name, UT_Option *option)
{
    if (option == nullptr || option->value == nullptr || option->value[0] == '\0') {
        // The default name is copied so that the field holds an allocated string in both cases.
        // Unlike the default directory, it is not recorded.
        agent.outputFile = copyOf("snapshot");
        return 1;
    }
    agent.outputFile = UT_DecodeUTF(option->value);
    record(ACTUAL, name, option->value);
    return 1;
}

ROW(rowSnapshotDir, "-ov_snapshot_dir", applySnapshotDir);
ROW(rowOutputFile, "-ov_output_file", applyOutputFile);
ROW(rowConnectionFile, "-ov_connection_file", waitForConnectionFile);
ROW(rowAgentPort, "-ov_agent_port", applyNothing);

// The connection file carries the ports the engine connects to, so only a file
// of the current user that nobody else can write is believed.
bool trustedFile(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return true; // not there yet: the wait goes on
    // stat follows symbolic links, so owner and mode are those of the file the path leads to. Mode
    // 0644 passes, while 0664 fails on the group write bit.
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

// The null entry ends the table, so new rows go before it.
UT_OptionDescriptor *agentEnvironmentTable[] = {
    &rowMessages,   &rowQuiet,         &rowWarn,          &rowFunction,       &rowProgramName,
    &rowMainClass,  &rowIsApplication, &rowServerClasses, &rowGcsPerRequest,  &rowCopyClassBytes,
    &rowCpuTiming,  &rowCpuScale,      &rowTls,           &rowLockPool,       &rowAgentBci,
    &rowOrvaneHome, &rowTagUnset,      &rowVmTask,        &rowVmTaskPriority, &rowDisableGcHd,
    nullptr};

UT_OptionDescriptor *agentClientTable[] = {&rowSnapshotDir, &rowOutputFile, &rowConnectionFile,
                                           &rowAgentPort, nullptr};

int waitForConnectionFile(const char *name, UT_Option *option)
{
    if (option == nullptr) {
        // Without a connection file there is no socket to use, and that counts as success.
        agent.socketValue = nullptr;
        agent.cmPort = 0;
        return 1;
    }
    record(INTERNAL, name, option->value);
    char *path = UT_DecodeUTF(option->value);
    agentLogLevel(agent.initLevel, 3, "init: loading connection file %s\n", path);
    bool done = false;
    bool failed = false;
    // There is no time limit: the loop ends only when the ports are read or a check fails.
    // Ownership and mode are checked again on each pass, as the file may appear between two of
    // them.
    while (!done) {
        if (!trustedFile(path)) {
            UT_Error(ag_messages, ag_untrusted_connection_file, path);
            failed = true;
            break;
        }
        UT_OptionList *list = UT_readPropertiesFile(path, 1);
        UT_Option *end = list != nullptr ? UT_findOption(list, "Connection.File.End") : nullptr;
        // The end marker shows that the file was written completely. Until it reads true, a
        // missing port means "not yet" and not an error.
        if (end != nullptr && end->value != nullptr && strcmp(end->value, "true") == 0) {
            UT_Option *agentPort = UT_findOption(list, "Agent.Port");
            UT_Option *clientPort = UT_findOption(list, "Client.Port");
            if (agentPort != nullptr && agentPort->value != nullptr) {
                char socket[260];
                UT_snprintf(socket, sizeof socket, "localhost:%s", agentPort->value);
                // Copied because the buffer ends with this block; a port of 5001 gives
                // localhost:5001.
                agent.socketValue = copyOf(socket);
                if (clientPort != nullptr)
                    agentLogLevel(agent.initLevel, 3, "init: %s = %s\n", "Client.Port",
                                  clientPort->value != nullptr ? clientPort->value : "");
                agentLogLevel(agent.initLevel, 3, "init: %s = %s\n", "Agent.Port",
                              agentPort->value);
                if (clientPort != nullptr && clientPort->value != nullptr) {
                    // Takes what follows the last colon, so localhost:5002 and a bare 5002 both
                    // give 5002. The client port is optional, and without it cmPort keeps its
                    // earlier value.
                    const char *colon = strrchr(clientPort->value, ':');
                    agent.cmPort = atoi(colon != nullptr ? colon + 1 : clientPort->value);
                }
                done = true;
            } else {
                // A complete file without an agent port will not gain one by waiting, so this ends
                // in failure.
                UT_Error(ag_messages, ag_bad_connection_port, path != nullptr ? path : "(null)");
                failed = true;
            }
        }
        // The port strings belong to this list, so they have to be copied or parsed before it
        // goes.
        UT_freeOptionList(&list);
        if (!done) {
            agentLogLevel(agent.initLevel, 2, "init: connection file not ready, waiting\n");
            UT_sleep(1);
            if (failed)
                break;
        }
    }
    UT_FREE(path);
    return failed ? 0 : 1;
}
