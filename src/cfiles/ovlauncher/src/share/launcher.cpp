// The launcher's main driver: from the command line to the JVM's end.

#include "launcher.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "jvmargadjuster.h"
#include "jvminfo.h"
#include "jvmlaunch.h"
#include "jvmoptions.h"
#include "launcherconsole.h"
#include "launcherexceptions.h"
#include "launcherio.h"
#include "launcherlog.h"
#include "launchermessages.h"
#include "launcheroptions.h"
#include "launcherstate.h"
#include "launchertempfiles.h"
#include "ovexception.h"
#include "ovfile.h"
#include "ovlog.h"
#include "pathiterator.h"
#include "userinput.h"
#include "ut_cmsg.h"
#include "ut_codepage.h"
#include "ut_debug.h"
#include "ut_files.h"
#include "ut_general.h"
#include "ut_io.h"
#include "ut_memory.h"
#include "ut_process.h"
#include "ut_properties.h"
#include "ut_string.h"
#include "validator.h"

namespace {

// Drives one launch: options are read into state and a UserInput, a JVM is chosen and checked, the
// agent's arguments and settings are prepared, and the JVM is run until it ends. runLauncher fixes
// the order of these steps, and the helpers above it pass results on through state, which other
// files reach by launcherState. The export, check and information modes leave the same path early.
// exitLauncher is the common way out: it cleans up and ends the process, so code after a call to
// it is not reached.
LauncherState state;
// The icons of the program that runs (set at the start of runLauncher).
LauncherProgram program = {105, 104, 103, 102};

const char kConsoleTitle[] = "Orvane Execution Console";

void log(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    OVLog_vprintIf(launcherLog(), "launcher", 1, format, args);
    va_end(args);
}

bool nonEmpty(const char *text)
{
    return text != nullptr && text[0] != '\0';
}

bool startsWithNoCase(const char *text, const char *prefix)
{
    return UT_strncasecmp(text, prefix, static_cast<int>(strlen(prefix))) == 0;
}

// Records every console message the launcher issues as properties, numbered
// from 1, for the settings files; the message is printed all the same.
int recordLauncherConsoleMessage(const UT_Cmsg *message, va_list args)
{
    state.recordedCount++;
    UT_PropertyIssuer("orvane.cmsg.launcher", state.recordedCount, &state.recordedMessages, message,
                      args);
    return 0;
}

// The -ov_debug setting of the command line, and the one of the first
// -ov_input file met before it. Only the launcher's own options are looked
// at: the walk ends at the application.
void scanDebugSettings(int argc, char **argv, char **fromCommandLine, char **fromFile)
{
    for (int i = 1; i < argc && argv[i][0] == '-'; i++) {
        // In "-cp a.jar -ov_debug=x" the value a.jar is skipped; unskipped, it would end the walk,
        // as it has no dash.
        if (jvmArgumentKind(argv[i]) == JVM_ARGUMENT_WITH_VALUE) {
            i++;
            continue;
        }
        // The first command line setting ends the search, so input files named after it are not
        // opened here.
        if (startsWithNoCase(argv[i], "-ov_debug=")) {
            *fromCommandLine = UT_STRALLOC(strchr(argv[i], '=') + 1);
            return;
        }
        // A file without a setting leaves fromFile null, and the next -ov_input is tried.
        if (startsWithNoCase(argv[i], "-ov_input=") && *fromFile == nullptr)
            *fromFile = readDebugSettingFromOvl(strchr(argv[i], '=') + 1);
    }
}

void configureLog(OVLog *log, const char *setting)
{
    char *substituted = UT_DebugSubstitute("launcher", setting);
    if (nonEmpty(substituted))
        log->addSettings(substituted);
    UT_FREE(substituted);
}

// Settings are added in the order environment, then command line or file, and a later one wins.
// The built-in setting serves only when neither is given. The log is installed at the end, when
// its settings are complete.
OVLog *setUpLauncherLog(int argc, char **argv)
{
    OVLog *processLog = new OVLog(static_cast<const char *>(nullptr), 1, nullptr);
    const char *environment = getenv("ORVANE_DEBUG");
    configureLog(processLog, environment);
    char *fromCommandLine = nullptr;
    char *fromFile = nullptr;
    scanDebugSettings(argc, argv, &fromCommandLine, &fromFile);
    const char *given = fromCommandLine != nullptr ? fromCommandLine : fromFile;
    configureLog(processLog, given);
    if (!nonEmpty(environment) && !nonEmpty(given))
        configureLog(processLog, OVLOG_BUILTIN_SETTING);
    if (processLog->getLevel("support") != 0) {
        // The support setting goes under the user's, so theirs still win.
        configureLog(processLog, OVLOG_BUILTIN_SUPPORT_SETTING);
        configureLog(processLog, environment);
        configureLog(processLog, given);
    }
    UT_FREE(fromCommandLine);
    UT_FREE(fromFile);
    setLauncherLog(processLog);
    UT_SetDebugLog(processLog);
    return processLog;
}

void logStart(OVLog *processLog, int argc, char **argv)
{
    if (processLog->getLevel("substitutions") != 0) {
        const char *arguments = processLog->getArgs("substitutions");
        char *text = UT_DebugSubstitute(
            "launcher", nonEmpty(arguments) ? arguments : "user: %u, temporary directory: %t");
        OVLog_printIf(processLog, "substitutions", 1, "launcher: %s\n", text);
        UT_FREE(text);
    }
    OVLog_printVersion(processLog, "launcher");
    log("launcher: Provided arguments:\n");
    for (int i = 0; i < argc; i++)
        log("launcher: argv[%d]=%s\n", i, argv[i]);
    log("launcher: Starting launcher\n");
}

void setUpDirectories()
{
    log("launcher: Setting up directories...\n");
    try {
        state.startupDirectory = currentDirectory().getAbsolutePath();
    } catch (const OVException &) {
        state.startupDirectory = OVString();
    }
    char *home = UT_FindExeHome();
    state.programDirectory = home != nullptr ? home : ".";
    UT_FREE(home);
    // The installation is the program directory's parent, folded so that
    // the paths handed on (jars, -ov_orvane_home) read plainly.
    OVString parent(state.programDirectory);
    // For /opt/orvane/bin this gives /opt/orvane/bin/.., folded to /opt/orvane; if folding fails
    // the unfolded path is used.
    parent += "/..";
    char *folded = UT_MakeAbsolutePath(parent.c_str());
    state.orvaneDirectory = folded != nullptr ? folded : parent.c_str();
    UT_FREE(folded);
    log("launcher: Startup directory: %s\n", state.startupDirectory.c_str());
    log("launcher: Program directory: %s\n", state.programDirectory.c_str());
    log("launcher: Orvane directory: %s\n", state.orvaneDirectory.c_str());
}

bool isHelpRequest(const char *argument)
{
    static const char *const forms[] = {"-ov_help", "-?", "/?", "-help", "/help"};
    for (const char *form : forms)
        if (UT_strcasecmp(argument, form) == 0)
            return true;
    return false;
}

// Help, -ov_warn and -ov_quiet before anything else is read.
void applyEarlyOptions(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        const char *argument = argv[i];
        // Tested before the dash, since /? and /help would otherwise end the walk as the
        // application.
        if (isHelpRequest(argument)) {
            log("launcher: Help was requested -- only handling help request.\n");
            printUsage();
            exitLauncher(LAUNCHER_EXIT_HELP, true, false);
        }
        if (argument[0] != '-')
            return;
        // A value is skipped unread, so "-cp -help" does not ask for help.
        if (jvmArgumentKind(argument) == JVM_ARGUMENT_WITH_VALUE) {
            i++;
            continue;
        }
        bool warn = startsWithNoCase(argument, "-ov_warn=");
        bool quiet = startsWithNoCase(argument, "-ov_quiet=");
        if (!warn && !quiet)
            continue;
        char *text = UT_EncodeUTF(argument);
        UT_Option *option = UT_createOptionFromString(text);
        UT_FREE(text);
        int applied =
            warn ? applyWarnOption(option->name, option) : applyQuietOption(option->name, option);
        // Freed before the test below, because exitLauncher does not come back.
        UT_freeOption(option);
        if (!applied)
            exitLauncher(LAUNCHER_EXIT_BAD_OPTION, true, true);
    }
}

// -ov_java with its references expanded, made absolute.
void expandJavaPath(UserInput &input)
{
    // Left empty, the path makes chooseJvm search PATH.
    if (state.javaPath.length() == 0)
        return;
    OVString expanded = expandEnvironmentReferences(state.javaPath.c_str());
    try {
        state.javaPath = OVFile(expanded).getAbsolutePath();
    } catch (const OVException &) {
        state.javaPath = expanded;
    }
    // The option gets the encoded form, while state.javaPath keeps the plain text that is later
    // spawned.
    char *encoded = UT_EncodeUTF(state.javaPath.c_str());
    input.setOption("-ov_java", encoded);
    UT_FREE(encoded);
    log("launcher: Expanded JVM path: %s\n", state.javaPath.c_str());
}

// Expands into a list of its own first, because clearing the arguments would empty the list being
// walked. The probes in jvmtest.cpp pass -Dorvane.validation=true; meeting it means this launcher
// is itself being probed as a java, so it reports that by its exit status instead of going on to
// probe in turn.
void expandJvmArguments(UserInput &input)
{
    OVList expanded;
    const OVList &arguments = input.getJvmArguments();
    for (int i = 0; i < arguments.size(); i++) {
        const char *argument = static_cast<const char *>(arguments.get(i));
        if (strcmp(argument, "-Dorvane.validation=true") == 0) {
            for (int k = 0; k < expanded.size(); k++)
                delete static_cast<OVString *>(expanded.get(k));
            log("launcher: Orvane java, exiting.\n");
            launcherError(launcher_validate_fake);
            exitLauncher(LAUNCHER_EXIT_REPLACEMENT, true, false);
        }
        expanded.add(new OVString(expandEnvironmentReferences(argument)));
    }
    input.clearJvmArguments();
    for (int i = 0; i < expanded.size(); i++) {
        OVString *argument = static_cast<OVString *>(expanded.get(i));
        input.addJvmArgument(argument->c_str());
        delete argument;
    }
}

// A catalogue path in state replaces the default one, with a warning. Both handlers lead to the
// exit at the end, which ends the process, so a return always hands over a fully constructed
// catalogue, which the caller deletes.
JvmInfo *loadCatalogue()
{
    try {
        if (state.jvminfoPath.length() > 0) {
            launcherWarning(launcher_non_standard_jvminfo, state.jvminfoPath.c_str());
            return new JvmInfo(state.programDirectory.c_str(), state.jvminfoPath.c_str());
        }
        return new JvmInfo(state.programDirectory.c_str());
    } catch (const LauncherThrowable &) {
        log("launcher: Error processing jvminfo\n");
    } catch (...) {
        launcherError(launcher_jvminfo_unknown_err);
    }
    exitLauncher(LAUNCHER_EXIT_BAD_JVMINFO, true, false);
}

// The first candidate that is not a replacement java: the java path when one
// was given, else each java along PATH.
Validator *chooseJvm(UserInput &input, JvmInfo &catalogue, PathIterator *&candidates)
{
    // A given path has one try: if it is a replacement java, the second round finds no candidate
    // and ends with launcher_no_jvm. A search moves along PATH until its iterator yields null.
    bool given = state.javaPath.length() > 0;
    if (!given)
        candidates = new PathIterator("java", "PATH");
    bool first = true;
    for (;;) {
        const char *candidate = nullptr;
        if (given && first)
            candidate = state.javaPath.c_str();
        else if (!given)
            candidate = candidates->next();
        first = false;
        if (candidate == nullptr) {
            launcherError(launcher_no_jvm);
            exitLauncher(LAUNCHER_EXIT_NO_JVM, true, false);
        }
        // candidate may be state.javaPath's own text, so a copy is taken before that string is
        // assigned.
        OVString java(candidate);
        Validator *validator = validateJvm(java.c_str(), state.functionCode, input, catalogue,
                                           state.orvaneDirectory.c_str());
        // An unsupported JVM also ends the search: no later java on PATH is tried, and
        // applyValidation reports it if checking is on.
        if (validator->getStatus() != VALIDATOR_REPLACEMENT) {
            state.javaPath = java;
            return validator;
        }
        delete validator;
    }
}

// The catalogue's suggestions for a supported JVM: options, adjusted
// arguments and environment variables.
void applyValidation(UserInput &input, Validator &validator)
{
    if (validator.getStatus() != VALIDATOR_SUPPORTED) {
        launcherError(launcher_unsupported_jvm, state.javaPath.c_str());
        OVString information;
        validator.jvmInformation(information);
        if (information.length() > 0)
            launcherError(launcher_unsupported_jvm_info, information.c_str());
        exitLauncher(LAUNCHER_EXIT_UNSUPPORTED, true, false);
    }
    UT_OptionList *environment = validator.extraEnvironment(state.exportAll);
    UT_OptionList *suggested = validator.suggestedOptions();
    if (suggested != nullptr) {
        log("launcher: Validated JVM requires extra Orvane options:\n");
        for (const UT_OptionList *node = suggested; node != nullptr; node = node->next) {
            log("launcher: %s=%s\n", node->option->name,
                node->option->value != nullptr ? node->option->value : "");
            input.setOption(node->option->name, node->option->value);
        }
    } else {
        log("launcher: Validated JVM does not require extra Orvane options.\n");
    }
    UT_freeOptionList(&suggested);
    // Two passes: adjustArguments rewrites the list, and complicatedArguments builds another from
    // that result, so the first list is freed only after the second exists. An exception frees
    // what this method still owns; suggested is already gone by then.
    OVList *adjusted = validator.adjustArguments(input.getJvmArguments());
    OVList *complicated = nullptr;
    try {
        complicated = validator.complicatedArguments(*adjusted);
    } catch (...) {
        freeArgumentList(adjusted);
        UT_freeOptionList(&environment);
        throw;
    }
    freeArgumentList(adjusted);
    for (const UT_OptionList *node = environment; node != nullptr; node = node->next)
        input.setEnvironment(node->option->name, node->option->value);
    UT_freeOptionList(&environment);
    input.setJvmArguments(*complicated);
    freeArgumentList(complicated);
}

// Fills in only options the input lacks, so values already given win.
void addEngineNeeds(UserInput &input)
{
    if (!input.hasOption("-ov_orvane_home")) {
        char *home = UT_EncodeUTF(state.orvaneDirectory.c_str());
        input.setOption("-ov_orvane_home", home);
        UT_FREE(home);
    }
    const char *application = input.getApplicationName();
    if (application == nullptr)
        return;
    char *name = UT_EncodeUTF(application);
    // -jar names an archive rather than a class, so no main class is derived from it.
    if (!input.hasOption("-ov_main_class") && !input.hasJvmArgument("-jar"))
        input.setOption("-ov_main_class", name);
    if (!input.hasOption("-ov_program_name"))
        input.setOption("-ov_program_name", name);
    UT_FREE(name);
}

void makeConnectionFile(UserInput &input)
{
    if (state.connectionFile.length() > 0)
        return;
    OVString name;
    if (!createTemporaryFile(name)) {
        launcherError(launcher_no_conn_file);
        exitLauncher(LAUNCHER_EXIT_NO_TEMP_FILE, true, false);
    }
    // state gets the simplified name, since both the engine's option and the later removal are
    // based on it.
    char *simple = UT_SimplifyFilename(name.c_str());
    state.connectionFile = simple;
    UT_FREE(simple);
    char *encoded = UT_EncodeUTF(state.connectionFile.c_str());
    input.setOption("-ov_connection_file", encoded);
    UT_FREE(encoded);
}

// Goes to stderr, apart from the environment that exportSettings writes to stdout. Arguments are
// numbered from 1, as the java path is shown on the line before.
void echoCommand(const OVList &command)
{
    UT_fprintf(stderr, "Current environment:\n");
    for (char **entry = UT_GetEnviron(); entry != nullptr && *entry != nullptr; entry++)
        UT_fprintf(stderr, "%s\n", *entry);
    UT_fprintf(stderr, "Invoking '%s' with the following arguments:\n",
               state.javaPath.length() > 0 ? state.javaPath.c_str() : "(null)");
    for (int i = 0; i < command.size(); i++)
        UT_fprintf(stderr, "[%i] %s\n", i + 1, static_cast<const char *>(command.get(i)));
    fflush(stderr);
}

// Variables are set up first and copied into the input, so the file written next contains them
// too. The call ends the process, and no JVM is started.
void exportSettings(UserInput &input, const char *format, const OVString &settingsPath)
{
    if (state.exportAll)
        UT_Output("\n");
    // With no function chosen the settings path is null, and ORVANE_OVL is left out.
    UT_OptionList *variables =
        setUpEnvironment(input, state.programDirectory.c_str(), format,
                         state.functionCode == FUNCTION_NONE ? nullptr : settingsPath.c_str());
    for (const UT_OptionList *node = variables; node != nullptr; node = node->next)
        input.setEnvironment(node->option->name, node->option->value);
    UT_freeOptionList(&variables);
    input.writeOvl(state.exportPath.c_str(), false);
    if (state.exportAll) {
        const char *path = state.exportPath.c_str();
        UT_Output("\nOrvane settings saved to \"%s\".\n", path);
        UT_Output("JVM arguments may require modification.\n");
        UT_Output("Refer to \"%s\" for JVM argument changes.\n", path);
        UT_Output("Regenerate settings if any of the following are updated:\n\n");
        UT_Output("1. JVM (specified with -ov_java);\n");
        UT_Output("2. Different JVM arguments;\n");
        UT_Output("3. Different Orvane product;\n");
        UT_Output("4. Different Orvane arguments.\n\n");
    }
    if (state.exportEnvironment) {
        size_t size = 0;
        char *bytes = input.formatEnvironment(state.exportFormat, &size);
        if (bytes != nullptr) {
            fwrite(bytes, 1, size, stdout);
            fflush(stdout);
        }
        UT_FREE(bytes);
    }
    exitLauncher(LAUNCHER_EXIT_OK, false, false);
}

} // namespace

LauncherState &launcherState()
{
    return state;
}

void resetLauncherState()
{
    // Freed first, as the assignment would drop state's pointer to the list.
    UT_freeOptionList(&state.recordedMessages);
    state = LauncherState();
}

// The numbers come from the running program, so runLauncher must store them before the first call;
// no function means icon 0.
int launcherIcon(int functionCode)
{
    switch (functionCode) {
    case FUNCTION_PERFORMANCE: return program.performanceIcon;
    case FUNCTION_MEMORY: return program.memoryIcon;
    case FUNCTION_COVERAGE: return program.coverageIcon;
    case FUNCTION_NONE: return 0;
    default: return program.otherIcon;
    }
}

// A -ov_debug= argument among the jvm_args_ entries wins over a separate -ov_debug entry: an
// argument "-ov_debug=exec" gives "exec". Returns null when neither exists; the caller frees the
// string.
char *readDebugSettingFromOvl(const char *path)
{
    char *decoded = UT_DecodeUTF(path);
    UT_OptionList *entries = UT_readPropertiesFile(decoded, 1);
    UT_FREE(decoded);
    char *setting = nullptr;
    UT_OptionList *arguments = UT_retrieveOrderedOptionList(entries, "jvm_args_");
    for (const UT_OptionList *node = arguments; node != nullptr && setting == nullptr;
         node = node->next) {
        const char *value = node->option->value;
        if (value != nullptr && startsWithNoCase(value, "-ov_debug="))
            setting = UT_STRALLOC(strchr(value, '=') + 1);
    }
    UT_freeOptionList(&arguments);
    if (setting == nullptr) {
        const UT_Option *debug = UT_findOption(entries, "-ov_debug");
        if (debug != nullptr && debug->value != nullptr)
            setting = UT_STRALLOC(debug->value);
    }
    UT_freeOptionList(&entries);
    return setting;
}

// Does not return, and callers rely on that. exit leaves the locals of functions still active
// undestroyed, so what must not stay behind, such as temporary files, is removed here and not by
// destructors.
void exitLauncher(int status, bool isError, bool showHint)
{
    if (isError && showHint)
        launcherError(launcher_launch_with_help_err);
    // Failing to remove the file is an error only if it is still there; it may already be gone.
    if (state.jvmStarted && state.connectionFile.length() > 0) {
        if (!removeTemporaryFile(state.connectionFile.c_str()) &&
            UT_IsFile(state.connectionFile.c_str()))
            launcherError(launcher_cannot_remove_connection_file_err);
        state.connectionFile = OVString();
    }
    // Done before the prompt, so that no file waits on the user's key press.
    removeAllTemporaryFiles();
    if (state.exitPromptMode == EXIT_PROMPT_ALWAYS ||
        (state.exitPromptMode == EXIT_PROMPT_ERROR && isError)) {
        redirectStdout(nullptr, false);
        redirectStderr(nullptr, false);
        UT_fprintf(stderr, "\n%s\n", "Press ENTER to exit...");
        fflush(stderr);
        getchar();
    }
    log("launcher: Launcher exiting with return value of '%d'\n", status);
    exit(status);
}

// The order matters throughout: log before messages, early options before the input is parsed,
// expansion before the search for a JVM, agent arguments before the command is copied, and
// clean-up after the JVM has ended.
void runLauncher(int argc, char **argv, const LauncherProgram &launcherProgram)
{
    program = launcherProgram;
    UT_io_initialize(nullptr, nullptr);
    // Installed before options are read, so messages issued while reading them are recorded as
    // well.
    UT_ConsoleMessageIssuer(recordLauncherConsoleMessage);
    OVLog *processLog = setUpLauncherLog(argc, argv);
    logStart(processLog, argc, argv);

    state.launchMode = LAUNCH_JVM;
    state.jvmStarted = false;
    findConsoleWindow();
    showConsoleIcon(launcherIcon(state.functionCode));
    setConsoleTitleText(kConsoleTitle);

    setUpDirectories();
    applyEarlyOptions(argc, argv);

    UserInput *input = readUserInput(argc, argv, state.programDirectory.c_str());
    if (!applyLauncherOptions(*input))
        exitLauncher(LAUNCHER_EXIT_BAD_OPTION, true, true);

    // Leaves before expansion, so the file keeps references as they were typed. The export option
    // is taken out first; a saved copy would make a later run that reads the file export again.
    if (state.launchMode == LAUNCH_EXPORT_OVL && state.exportPath.length() > 0) {
        UT_freeOption(input->findAndRemoveOption("-ov_export_ovl"));
        input->writeOvl(state.exportPath.c_str(), false);
        exitLauncher(LAUNCHER_EXIT_OK, false, false);
    }

    expandJavaPath(*input);
    expandJvmArguments(*input);

    if (state.launchMode == LAUNCH_EXPORT_EXPANDED_OVL) {
        UT_freeOption(input->findAndRemoveOption("-ov_export_expanded_ovl"));
        input->writeOvl(state.exportPath.c_str(), false);
        exitLauncher(LAUNCHER_EXIT_OK, false, false);
    }

    // Comes before chooseJvm, as probing a java may already start a child and make it the signal
    // target.
    UT_ForwardSignals();

    JvmInfo *catalogue = loadCatalogue();
    // This mode needs only the catalogue, so it ends before a java is searched for; the exit
    // status carries the answer.
    if (state.launchMode == LAUNCH_CHECK_JVMINFO) {
        if (catalogue->isIntact())
            exitLauncher(LAUNCHER_EXIT_OK, false, false);
        exitLauncher(LAUNCHER_EXIT_JVMINFO_CHANGED, true, false);
    }
    input->setProperty("orvane.ovlauncher.jvminfo.revision",
                       catalogue->getRevision() != nullptr ? catalogue->getRevision() : "");

    PathIterator *candidates = nullptr;
    // Runs even with no function chosen, since the java path has to be settled in any case.
    Validator *validator = chooseJvm(*input, *catalogue, candidates);

    OVString settingsPath;
    bool temporarySettings = false;
    if (state.functionCode != FUNCTION_NONE) {
        try {
            // Without checkVm the JVM is taken as found: its status is not looked at and no
            // suggested options or arguments are applied.
            if (state.checkVm)
                applyValidation(*input, *validator);
        } catch (const LauncherThrowable &) {
            exitLauncher(LAUNCHER_EXIT_NOT_VALIDATED, true, false);
        }
        addEngineNeeds(*input);
        // Exported settings serve later runs: they name no connection file of
        // this one, and the engine makes its own.
        if (state.launchMode != LAUNCH_EXPORT_SETTINGS)
            makeConnectionFile(*input);
        // Settled before addAgentArguments, which picks the agent's syntax by it; a value already
        // in state wins over the validator's.
        if (state.vmInterface.length() == 0)
            state.vmInterface = validator->getInterfaceType();
        if (!input->hasOption("-ov_vm_interface"))
            input->setOption("-ov_vm_interface", state.vmInterface.c_str());
        // Only a file made for this run is removed at the end; an export path belongs to the user.
        temporarySettings = state.exportPath.length() == 0;
        settingsPath =
            addAgentArguments(*input, state.exportPath.c_str(), validator->getExecutableFormat(),
                              state.vmInterface.c_str());
    }
    // Copied because the validator is deleted before the format's last use.
    OVString format(validator->getExecutableFormat() != nullptr ? validator->getExecutableFormat()
                                                                : "");

    // Holds its own copies, taken once the agent arguments are in place: JVM arguments first, then
    // what getApplication lists. Later changes to input do not reach the command, and the strings
    // are freed after the run.
    OVList command;
    const OVList &jvmArguments = input->getJvmArguments();
    const OVList &application = input->getApplication();
    for (int i = 0; i < jvmArguments.size(); i++)
        command.add(UT_STRALLOC(static_cast<const char *>(jvmArguments.get(i))));
    for (int i = 0; i < application.size(); i++)
        command.add(UT_STRALLOC(static_cast<const char *>(application.get(i))));
    if (state.echo)
        echoCommand(command);
    if (state.launchMode == LAUNCH_INFO)
        exitLauncher(LAUNCHER_EXIT_OK, false, false);

    delete validator;
    delete catalogue;
    // Has to come before either file is written, so that launcher-only options stay out of both.
    removeLauncherOnlyOptions(*input);

    if (state.launchMode == LAUNCH_EXPORT_SETTINGS && state.exportPath.length() > 0)
        exportSettings(*input, format.length() > 0 ? format.c_str() : nullptr, settingsPath);

    if (state.functionCode != FUNCTION_NONE) {
        OVLog_printIf(launcherLog(), "launcher", 1, "launcher: Temporary settings for file '%s':\n",
                      settingsPath.c_str());
        input->dump("launcher", 1);
        // A failed write ends the launch, as the agent would be pointed at an incomplete file.
        try {
            input->writeOvl(settingsPath.c_str(), true);
        } catch (...) {
            launcherError(launcher_temp_file_failed);
            exitLauncher(LAUNCHER_EXIT_NO_TEMP_FILE, true, true);
        }
        // The list is not needed here: the variables are already set for the JVM by the time the
        // call returns.
        UT_OptionList *variables =
            setUpEnvironment(*input, state.programDirectory.c_str(),
                             format.length() > 0 ? format.c_str() : nullptr, settingsPath.c_str());
        UT_freeOptionList(&variables);
    }

    log("launcher: Launching JVM...\n");
    int status = 0;
    bool failed = false;
    // Every exception becomes a failed status, so the clean-up below still runs.
    try {
        status = spawnJvmAndWait(state.javaPath.c_str(), command, input->getApplicationName());
        log("launcher: JVM returned: %i\n", status);
    } catch (const LauncherThrowable &) {
        log("launcher: LauncherException\n");
        failed = true;
        status = LAUNCHER_EXIT_FAILED;
    } catch (const OVException &e) {
        log("launcher: OVException: %s\n", e.getMessage());
        launcherError(launcher_orvane_launch_exception, e.getMessage());
        failed = true;
        status = LAUNCHER_EXIT_FAILED;
    } catch (...) {
        log("launcher: Unknown exception.\n");
        launcherError(launcher_unexpected_launch_exception);
        failed = true;
        status = LAUNCHER_EXIT_FAILED;
    }
    for (int i = 0; i < command.size(); i++)
        UT_FREE(command.get(i));

    // Status 0 and 255 pass unchanged and do not count as failures. A 3 does: in
    // EXIT_VALUE_LAUNCHER mode it is replaced after a warning, otherwise 3 is returned, and either
    // way exitLauncher is told of an error.
    if (!failed && status != 0 && status != 255) {
        failed = true;
        if (state.exitValueMode == EXIT_VALUE_LAUNCHER) {
            launcherWarning(launcher_jvm_exit_err, status);
            status = LAUNCHER_EXIT_JVM_FAILED;
        }
    }
    // Not removed earlier, as the running JVM was given this path.
    if (temporarySettings)
        removeTemporaryFile(settingsPath.c_str());
    delete candidates;
    exitLauncher(status, failed, false);
}
