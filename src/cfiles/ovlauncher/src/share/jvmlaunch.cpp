// The agent arguments, the JVM's environment and its spawn.

#include "jvmlaunch.h"

#include <stdio.h>
#include <string.h>

#include <vector>

#include "environment.h"
#include "jvmargadjuster.h"
#include "launcher.h"
#include "launcherconsole.h"
#include "launcherlog.h"
#include "launchermessages.h"
#include "launcherstate.h"
#include "launchertempfiles.h"
#include "ovlog.h"
#include "userinput.h"
#include "ut_files.h"
#include "ut_io.h"
#include "ut_process.h"

namespace {

// Prepares a JVM to run with the engine's agent, starts it and waits for it. addAgentArguments
// picks the settings file and puts the agent into the JVM arguments, setUpEnvironment mirrors
// those arguments and the engine's paths into environment variables, and spawnJvmAndWait runs the
// command and returns its exit status. The engineOvlInEnvironment flag is shared: it decides
// whether the settings path travels in the agent argument or in ORVANE_OVL. Failures that rule out
// a launch end the process through exitLauncher.
void log(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    OVLog_vprintIf(launcherLog(), "launcher", 1, format, args);
    va_end(args);
}

// Sets the variable for the JVM and records it (a later value of a name
// replaces the earlier entry).
void putVariable(UT_OptionList **list, const char *name, const char *value, bool shown)
{
    setProcessVariable(name, value);
    UT_Option *old = UT_findOption(*list, name);
    if (old != nullptr)
        UT_setOptionValue(old, value);
    else
        UT_appendToOptionList(list, UT_createOption(name, value));
    // The JVM argument variables stop here: they are recorded but neither logged nor printed for
    // export.
    if (!shown)
        return;
    log("launcher: putenv: %s=%s\n", name, value);
    if (launcherState().exportAll)
        UT_Output("\t%s=%s\n", name, value);
}

// The engine directory in front of a search path variable.
OVString engineFirst(const OVString &directory, const char *variable)
{
    OVString value(directory);
    OVString old = getEnvironmentValue(variable);
    // An unset or empty variable gets no colon, since a trailing one would add an empty entry,
    // which search paths read as the current directory.
    if (old.length() > 0) {
        value += ":";
        value += old;
    }
    return value;
}

} // namespace

bool engineDirectory(const char *programDirectory, const char *format, OVString &directory)
{
    directory = programDirectory;
    // Without a format the program directory itself is the engine directory, and it is not
    // checked.
    if (format == nullptr || format[0] == '\0')
        return true;
    directory += "/";
    directory += format;
    if (UT_IsDirectory(directory.c_str()))
        return true;
    launcherError(launcher_exec_format_dir_not_found, directory.c_str());
    directory = OVString();
    return false;
}

// Follows the JVM's two syntaxes: -Xrun takes name:options, -agentpath takes path=options. With
// engine directory /e and settings /tmp/s the results are "orvane:/tmp/s" for jvmpi and
// "/e/liborvane.so=/tmp/s" otherwise; a null interface type counts as the latter.
OVString agentLibraryArgument(const char *interfaceType, const char *engineDirectory,
                              const char *settingsPath)
{
    bool inEnvironment = launcherState().engineOvlInEnvironment;
    OVString argument;
    if (interfaceType != nullptr && strcmp(interfaceType, "jvmpi") == 0) {
        argument = "orvane";
        if (!inEnvironment) {
            argument += ":";
            argument += settingsPath;
        }
    } else {
        argument = engineDirectory;
        argument += "/liborvane.so";
        if (!inEnvironment) {
            argument += "=";
            argument += settingsPath;
        }
    }
    return argument;
}

// Returns the settings path, whose contents the caller has to write later: here the file is at
// most created. A given export path is used as it is, else a temporary file is made.
OVString addAgentArguments(UserInput &input, const char *exportPath, const char *format,
                           const char *interfaceType)
{
    const LauncherState &state = launcherState();
    OVString settings;
    if (exportPath != nullptr && exportPath[0] != '\0') {
        settings = exportPath;
    } else if (!createTemporaryFile(settings)) {
        launcherError(launcher_no_temp_file);
        exitLauncher(LAUNCHER_EXIT_NO_TEMP_FILE, true, false);
    }
    OVString bootEntry(state.orvaneDirectory);
    bootEntry += "/lib/ovagent.jar";
    OVString engine;
    engineDirectory(state.programDirectory.c_str(), format, engine);
    OVString library = agentLibraryArgument(interfaceType, engine.c_str(), settings.c_str());

    JvmArgAdjuster adjuster("Required agent args: ");
    // Each keyword is followed by its operand, so these calls must stay in pairs.
    adjuster.addAppend(JVM_ADJUST_BOOTCLASSPATH);
    adjuster.addAppend(bootEntry.c_str());
    bool jvmpi = interfaceType != nullptr && strcmp(interfaceType, "jvmpi") == 0;
    adjuster.addAppend(jvmpi ? JVM_ADJUST_XRUN : JVM_ADJUST_AGENTPATH);
    adjuster.addAppend(library.c_str());
    OVList *adjusted = adjuster.adjust(input.getJvmArguments());
    input.setJvmArguments(*adjusted);
    freeArgumentList(adjusted);
    return settings;
}

// For the arguments -Xmx1g and -ea this sets ORVANE_JVM_ARG_1 and ORVANE_JVM_ARG_2,
// ORVANE_JVM_ARGS as "-Xmx1g -ea" and ORVANE_JVM_ARGS_SIZE as 2. The caller frees the returned
// list.
UT_OptionList *setUpEnvironment(const UserInput &input, const char *programDirectory,
                                const char *format, const char *settingsPath)
{
    log("launcher: Setting up environment for Orvane:\n");
    UT_OptionList *variables = nullptr;
    const OVList &arguments = input.getJvmArguments();
    OVString all;
    for (int i = 0; i < arguments.size(); i++) {
        const char *argument = static_cast<const char *>(arguments.get(i));
        OVString name("ORVANE_JVM_ARG_");
        name += OVString::valueOf(i + 1);
        putVariable(&variables, name.c_str(), argument, false);
        if (i > 0)
            all += " ";
        all += argument;
    }
    putVariable(&variables, "ORVANE_JVM_ARGS", all.c_str(), false);
    putVariable(&variables, "ORVANE_JVM_ARGS_SIZE", OVString::valueOf(arguments.size()).c_str(),
                false);

    OVString engine;
    if (!engineDirectory(programDirectory, format, engine)) {
        UT_freeOptionList(&variables);
        exitLauncher(LAUNCHER_EXIT_UNSUPPORTED, true, false);
    }
    putVariable(&variables, "ORVANE_ENGINE_DIR", engine.c_str(), true);
    putVariable(&variables, "PATH", engineFirst(engine, "PATH").c_str(), true);
    putVariable(&variables, "LD_LIBRARY_PATH", engineFirst(engine, "LD_LIBRARY_PATH").c_str(),
                true);
    if (launcherState().engineOvlInEnvironment && settingsPath != nullptr &&
        settingsPath[0] != '\0')
        putVariable(&variables, "ORVANE_OVL", settingsPath, true);
    return variables;
}

int spawnJvmAndWait(const char *javaPath, const OVList &command, const char *application)
{
    LauncherState &state = launcherState();
    OVString title(consoleTitleText());
    title += ": ";
    title += application != nullptr ? application : "Unspecified Application";
    findConsoleWindow();
    setConsoleTitleText(title.c_str());
    showConsoleIcon(launcherIcon(state.functionCode));

    // The array borrows the strings of command, which must outlive the spawn; the closing null
    // marks its end.
    std::vector<const char *> argv;
    argv.push_back(javaPath);
    for (int i = 0; i < command.size(); i++)
        argv.push_back(static_cast<const char *>(command.get(i)));
    argv.push_back(nullptr);
    UT_Process process;
    if (!UT_Spawn(argv.data(), nullptr, &process)) {
        log("launcher: Error spawning VM. Try %s=exec for more info.\n", "ORVANE_DEBUG");
        launcherError(launcher_exec_error, javaPath);
        exitLauncher(LAUNCHER_EXIT_FAILED, true, true);
    }
    // Set only once the child exists: exitLauncher reads it to decide whether the connection file
    // is its to remove.
    state.jvmStarted = true;
    UT_SetSignalTarget(&process);
    int status = 1;
    log("launcher: waiting for VM child process\n");
    int code = 1;
    UT_Process *ended = nullptr;
    if (UT_Wait(&process, 1, &ended, &code)) {
        status = code;
        log("launcher: engine exited, status %d\n", status);
        // Clearing the name afterwards keeps exitLauncher from removing the file a second time.
        if (state.connectionFile.length() > 0) {
            if (!removeTemporaryFile(state.connectionFile.c_str()))
                log("launcher: no connection file to remove\n");
            state.connectionFile = OVString();
        }
    } else {
        log("launcher: UT_Wait() for VM child failed, defaulting exit status to %d\n", status);
    }
    // process is a local, so the signal target must not outlive this call.
    UT_SetSignalTarget(nullptr);
    restoreConsole();
    return status;
}

OVString expandEnvironmentReferences(const char *text)
{
    // Problems only cause a warning, which names the first one; whatever text the expansion gave
    // is still returned.
    ExpansionResult expanded = expandEnvironment(text, EXPAND_BOTH);
    if (expanded.getProblemCount() > 0)
        launcherWarning(launcher_expand_env_err, text != nullptr ? text : "",
                        expanded.getProblem(0).c_str());
    return expanded.getText();
}
