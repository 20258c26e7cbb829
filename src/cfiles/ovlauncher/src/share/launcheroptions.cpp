// The launcher's option table and its usage text.

#include "launcheroptions.h"

#include <ctype.h>
#include <string.h>

#include "launcherconsole.h"
#include "launcherio.h"
#include "launchermessages.h"
#include "launcherstate.h"
#include "ovexception.h"
#include "ovfile.h"
#include "userinput.h"
#include "ut_cmsg.h"
#include "ut_codepage.h"
#include "ut_files.h"
#include "ut_io.h"
#include "ut_memory.h"

namespace {

// Turns the launcher's command-line options into settings in the shared LauncherState, and prints
// the usage text. applyLauncherOptions gathers the options that start with "-ov_" and hands them
// to UT_applyOptions with the option table, whose rows pair a name with its handler. A handler
// takes a null option as no value given: it returns 1 and either restores a default or leaves the
// state alone. A result of 0 means the value was refused. Several handlers write the same
// launchMode and exportPath, or read a functionCode set by another, so the order in which they run
// matters. removeLauncherOnlyOptions belongs after applyLauncherOptions, since it takes options
// out of the input.
LauncherState &state()
{
    return launcherState();
}

// "true|false": the value must be one of them; false after ut_option_bad_value.
bool validBoolean(const UT_Option *option)
{
    // The null pointer ends the variable-length list of accepted words, so it has to stay last.
    return UT_validateSingleValue(option, "true", "false", nullptr) != 0;
}

// The decoded value (local code page) of an option, for a file name.
OVString decodedValue(const UT_Option *option)
{
    char *decoded = UT_DecodeUTF(option->value);
    // The string is built before the decoded buffer is freed, and a null result of the decoding
    // becomes an empty string instead of being passed on.
    OVString value(decoded != nullptr ? decoded : "");
    UT_FREE(decoded);
    return value;
}

// The short form of a decoded path (here the path itself).
OVString simplifiedPath(const OVString &path)
{
    char *simple = UT_SimplifyFilename(path.c_str());
    // As in decodedValue, null becomes an empty string, so callers get a usable value without a
    // check of their own.
    OVString value(simple != nullptr ? simple : "");
    UT_FREE(simple);
    return value;
}

bool modeIsOneOf(int a, int b, int c)
{
    int mode = state().launchMode;
    return mode == a || mode == b || mode == c;
}

// Hands back the result of UT_SetMessages unchanged, so a specification refused there makes this
// option fail too. There is no check of the value here.
int applyMessages(const char *, UT_Option *option)
{
    if (option == nullptr)
        return 1;
    char *decoded = UT_DecodeUTF(option->value);
    int result = UT_SetMessages(decoded);
    UT_FREE(decoded);
    return result;
}

int applyResize(const char *, UT_Option *option)
{
    if (option == nullptr)
        return 1;
    if (!validBoolean(option))
        return 0;
    // Only true does anything; false leaves the console buffer at its present size.
    if (UT_getBooleanValue(option))
        launcherConsole().enlargeBuffer();
    return 1;
}

int applyDebug(const char *, UT_Option *)
{
    // Taken from the command line before the log started.
    return 1;
}

// Points standard error (or output) at the file in append mode; a target that
// cannot be opened leaves the stream where it was, with a warning that names
// the absolute path (standard error) or the value as given (standard output).
int redirectOption(UT_Option *option, bool error)
{
    if (option == nullptr)
        return 1;
    OVString absolute;
    // getAbsolutePath can throw. In that case absolute has not been assigned yet, so the value is
    // decoded again and the redirection is still tried with the path as the user gave it.
    try {
        absolute = OVFile(decodedValue(option)).getAbsolutePath();
    } catch (const OVException &) {
        absolute = decodedValue(option);
    }
    if (error && !redirectStderr(absolute.c_str(), true))
        launcherWarning(launcher_redir_stderr_err, absolute.c_str());
    if (!error && !redirectStdout(absolute.c_str(), true))
        launcherWarning(launcher_redir_stdout_err, option->value);
    // A stream that could not be redirected costs a warning only; the option still counts as
    // applied and the launch goes on.
    return 1;
}

int applyStderr(const char *, UT_Option *option)
{
    return redirectOption(option, true);
}

int applyStdout(const char *, UT_Option *option)
{
    return redirectOption(option, false);
}

// Echo is switched off before the value is looked at, so an absent or refused option leaves it
// off. This also undoes the echo that applyInfoOnly turns on, so this handler has to run before
// that one.
int applyEchoCommand(const char *, UT_Option *option)
{
    state().echo = false;
    if (option == nullptr)
        return 1;
    if (!validBoolean(option))
        return 0;
    state().echo = UT_getBooleanValue(option) != 0;
    return 1;
}

// Selects the analysis function. The code is reset first, so an absent or refused value leaves
// FUNCTION_NONE, and "none" needs no branch below. applyValidateOnly and applyCheckVm read this
// code, so they give the right answer only when this handler has already run.
int applyFunction(const char *, UT_Option *option)
{
    state().functionCode = FUNCTION_NONE;
    if (option == nullptr)
        return 1;
    if (!UT_validateSingleValue(option, "coverage", "heapdump", "memory", "performance", "none",
                                nullptr))
        return 0;
    // Both words select the same function code; after this point the state no longer tells which
    // of them the user wrote.
    if (UT_matches(option, "memory") || UT_matches(option, "heapdump"))
        state().functionCode = FUNCTION_MEMORY;
    else if (UT_matches(option, "performance"))
        state().functionCode = FUNCTION_PERFORMANCE;
    else if (UT_matches(option, "coverage"))
        state().functionCode = FUNCTION_COVERAGE;
    return 1;
}

// An absent option stores an empty path, replacing whatever was there before. The value is decoded
// but, unlike the export paths, not simplified.
int applyJava(const char *, UT_Option *option)
{
    state().javaPath = option != nullptr ? decodedValue(option) : OVString();
    return 1;
}

int applyJvminfo(const char *, UT_Option *option)
{
    state().jvminfoPath = option != nullptr ? decodedValue(option) : OVString();
    return 1;
}

int applyInfoOnly(const char *, UT_Option *option)
{
    if (option == nullptr)
        return 1;
    if (!validBoolean(option))
        return 0;
    if (UT_getBooleanValue(option)) {
        // Information mode turns the echo on even where -ov_echo_command=false was handled
        // earlier. With false, neither the echo nor the mode is touched.
        state().echo = true;
        state().launchMode = LAUNCH_INFO;
    }
    return 1;
}

// Clears its own flag first but not launchMode, because another handler may already have chosen a
// mode. Absent or false therefore means "no request from this option", not "back to a normal
// launch".
int applyValidateOnly(const char *, UT_Option *option)
{
    state().validateOnly = false;
    if (option == nullptr)
        return 1;
    if (!validBoolean(option))
        return 0;
    if (UT_getBooleanValue(option)) {
        // Validation needs a selected function. With -ov_validate_only=true and no function, or
        // -ov_function=none, this reports an error and refuses the option before the mode is
        // changed.
        if (state().functionCode == FUNCTION_NONE) {
            launcherError(launcher_bad_validate_function);
            return 0;
        }
        state().launchMode = LAUNCH_VALIDATE;
        state().validateOnly = true;
    }
    return 1;
}

// The properties probe follows the value; only true also makes the launch a
// validation.
int applyValidateProperties(const char *, UT_Option *option)
{
    state().validateProperties = false;
    if (option == nullptr)
        return 1;
    if (!validBoolean(option))
        return 0;
    // Unlike applyValidateOnly, this does not ask for a selected function and leaves the
    // validateOnly flag as it was.
    if (UT_getBooleanValue(option)) {
        state().validateProperties = true;
        state().launchMode = LAUNCH_VALIDATE;
    }
    return 1;
}

// Stores the target and makes the launch an export. When the option is absent the path is emptied
// but launchMode stays. The other export handlers keep their target in the same exportPath, so
// this one must come before them or it would erase theirs.
int applyExportOvl(const char *, UT_Option *option)
{
    if (option == nullptr) {
        state().exportPath = OVString();
        return 1;
    }
    state().exportPath = simplifiedPath(decodedValue(option));
    state().launchMode = LAUNCH_EXPORT_OVL;
    return 1;
}

int applyExportExpandedOvl(const char *, UT_Option *option)
{
    if (option == nullptr) {
        // The path may belong to applyExportOvl. With only -ov_export_ovl=a given, that handler
        // has stored "a" and set LAUNCH_EXPORT_OVL; clearing here without the test would lose the
        // target.
        if (state().launchMode != LAUNCH_EXPORT_OVL)
            state().exportPath = OVString();
        return 1;
    }
    state().exportPath = simplifiedPath(decodedValue(option));
    state().launchMode = LAUNCH_EXPORT_EXPANDED_OVL;
    return 1;
}

// Lets a settings handler whose option is absent reset the shared path without wiping the target
// of another export. With only -ov_export_settings=s given, the later call of
// applyExportAllSettings with null finds LAUNCH_EXPORT_SETTINGS and keeps "s". This relies on the
// handler that owns the path having set its mode first.
void clearExportPathUnlessExporting()
{
    if (!modeIsOneOf(LAUNCH_EXPORT_OVL, LAUNCH_EXPORT_EXPANDED_OVL, LAUNCH_EXPORT_SETTINGS))
        state().exportPath = OVString();
}

// Clears exportAll whether or not the option is given, so it must run before
// applyExportAllSettings. If both options are given in that order, the second path replaces the
// first, and exportEnvironment and exportAll both end up true.
int applyExportSettings(const char *, UT_Option *option)
{
    state().exportAll = false;
    if (option == nullptr) {
        state().exportEnvironment = false;
        clearExportPathUnlessExporting();
        return 1;
    }
    state().exportPath = simplifiedPath(decodedValue(option));
    state().exportEnvironment = true;
    state().launchMode = LAUNCH_EXPORT_SETTINGS;
    return 1;
}

// There is no validation here: a value that matches no entry of the table leaves EXPORT_DEFAULT
// and the option still succeeds. "none" is a format of its own and differs from leaving the option
// out.
int applyExportEnv(const char *, UT_Option *option)
{
    state().exportFormat = EXPORT_DEFAULT;
    if (option == nullptr)
        return 1;
    static const struct {
        const char *value;
        int format;
    } formats[] = {{"c", EXPORT_C},     {"csh", EXPORT_CSH}, {"sh", EXPORT_SH},
                   {"bat", EXPORT_BAT}, {"was", EXPORT_WAS}, {"none", EXPORT_NONE}};
    for (const auto &f : formats)
        if (UT_matches(option, f.value))
            state().exportFormat = f.format;
    return 1;
}

// Uses the same launch mode as applyExportSettings; exportAll is what tells the two apart.
// exportEnvironment is not touched, so it keeps what applyExportSettings left there.
int applyExportAllSettings(const char *, UT_Option *option)
{
    state().exportAll = false;
    if (option == nullptr) {
        clearExportPathUnlessExporting();
        return 1;
    }
    state().exportPath = simplifiedPath(decodedValue(option));
    state().exportAll = true;
    state().launchMode = LAUNCH_EXPORT_SETTINGS;
    return 1;
}

// Acts on true only. It overwrites a launchMode set earlier, as the other mode options do, so
// among several such options the handler that runs last decides.
int applyValidateJvminfoOnly(const char *, UT_Option *option)
{
    if (option == nullptr)
        return 1;
    if (!validBoolean(option))
        return 0;
    if (UT_getBooleanValue(option))
        state().launchMode = LAUNCH_CHECK_JVMINFO;
    return 1;
}

// The JVM's mode is stored before the check, which makes it the result for an absent option, for
// "jvm" and for a refused value alike.
int applyExitValue(const char *, UT_Option *option)
{
    state().exitValueMode = EXIT_VALUE_JVM;
    if (option == nullptr)
        return 1;
    if (!UT_validateSingleValue(option, "jvm", "launcher", nullptr))
        return 0;
    if (UT_matches(option, "launcher"))
        state().exitValueMode = EXIT_VALUE_LAUNCHER;
    return 1;
}

// Follows the same pattern as applyExitValue: the default is EXIT_PROMPT_NEVER, so "never" passes
// the check and needs no branch.
int applyExitPrompt(const char *, UT_Option *option)
{
    state().exitPromptMode = EXIT_PROMPT_NEVER;
    if (option == nullptr)
        return 1;
    if (!UT_validateSingleValue(option, "never", "error", "always", nullptr))
        return 0;
    if (UT_matches(option, "error"))
        state().exitPromptMode = EXIT_PROMPT_ERROR;
    else if (UT_matches(option, "always"))
        state().exitPromptMode = EXIT_PROMPT_ALWAYS;
    return 1;
}

// Sets no default: when the option is absent or refused, vmInterface keeps its earlier value. Once
// the check has passed only two words are possible, so whatever is not "jvmpi" is "jvmti".
int applyVmInterface(const char *, UT_Option *option)
{
    if (option == nullptr)
        return 1;
    if (!UT_validateSingleValue(option, "jvmpi", "jvmti", nullptr))
        return 0;
    state().vmInterface = UT_matches(option, "jvmpi") ? "jvmpi" : "jvmti";
    return 1;
}

// The check is on by default when a function is selected and off when none is. The option can
// switch it off but cannot force it on: with -ov_function=memory and no -ov_check_vm the result is
// true, while -ov_check_vm=true without a function still gives false. functionCode must therefore
// be final before this runs.
int applyCheckVm(const char *, UT_Option *option)
{
    bool none = state().functionCode == FUNCTION_NONE;
    state().checkVm = !none;
    if (option == nullptr)
        return 1;
    if (!validBoolean(option))
        return 0;
    state().checkVm = !none && UT_getBooleanValue(option) != 0;
    return 1;
}

int applyEngineOvlEnv(const char *, UT_Option *option)
{
    state().engineOvlInEnvironment = false;
    if (option == nullptr)
        return 1;
    if (!validBoolean(option))
        return 0;
    state().engineOvlInEnvironment = UT_getBooleanValue(option) != 0;
    return 1;
}

// An absent option empties the path, so a connection file from an earlier pass does not linger.
int applyConnectionFile(const char *, UT_Option *option)
{
    state().connectionFile = option != nullptr ? simplifiedPath(decodedValue(option)) : OVString();
    return 1;
}

// The order of the rows is part of their meaning, as launcherOptionTable lists them in the same
// sequence: -ov_function stands before -ov_validate_only and -ov_check_vm, which read its result,
// and -ov_echo_command before -ov_info_only. A new row also needs its own entry in that table.
UT_OptionDescriptor rows[] = {
    {"-ov_messages", "messages short help", "messages long help", 0, applyMessages, nullptr},
    {"-ov_resize", "resize short help", "resize long help", 0, applyResize, nullptr},
    {"-ov_debug", "debug short help", "debug long help", 0, applyDebug, nullptr},
    {"-ov_quiet", "quiet short help", "quiet long help", 0, applyQuietOption, nullptr},
    {"-ov_warn", "warn short help", "warn long help", 0, applyWarnOption, nullptr},
    {"-ov_stderr", "stderr short help", "stderr long help", 0, applyStderr, nullptr},
    {"-ov_stdout", "stdout short help", "stdout long help", 0, applyStdout, nullptr},
    {"-ov_echo_command", "echo_command short help", "echo_command long help", 0, applyEchoCommand,
     nullptr},
    {"-ov_function", "function short help", "function long help", 0, applyFunction, nullptr},
    {"-ov_java", "java short help", "java long help", 0, applyJava, nullptr},
    {"-ov_jvminfo", "jvminfo short help", "jvminfo long help", 1, applyJvminfo, nullptr},
    {"-ov_info_only", "info_only short help", "info_only long help", 0, applyInfoOnly, nullptr},
    {"-ov_validate_only", "validate_only short help", "validate_only long help", 1,
     applyValidateOnly, nullptr},
    {"-ov_validate_properties", "validate_properties short help", "validate_properties long help",
     1, applyValidateProperties, nullptr},
    {"-ov_export_ovl", "export_ovl short help", "export_ovl long help", 0, applyExportOvl, nullptr},
    {"-ov_export_expanded_ovl", "export_expanded_ovl short help", "export_expanded_ovl long help",
     1, applyExportExpandedOvl, nullptr},
    {"-ov_export_settings", "export_settings short help", "export_settings long help", 1,
     applyExportSettings, nullptr},
    {"-ov_export_env", "export_env short help", "export_env long help", 1, applyExportEnv, nullptr},
    {"-ov_export_all_settings", "export_all_settings short help", "export_all_settings long help",
     1, applyExportAllSettings, nullptr},
    {"-ov_validate_jvminfo_only", "validate_jvminfo_only short help",
     "validate_jvminfo_only long help", 1, applyValidateJvminfoOnly, nullptr},
    {"-ov_exit_value", "exit_value short help", "option_value long help", 1, applyExitValue,
     nullptr},
    {"-ov_exit_prompt", "exit_prompt short help", "option_name long help", 0, applyExitPrompt,
     nullptr},
    {"-ov_vm_interface", "vm_interface short help", "vm_interface long help", 1, applyVmInterface,
     nullptr},
    {"-ov_check_vm", "check_vm short help", "check_vm long help", 0, applyCheckVm, nullptr},
    {"-ov_engine_ovl_env", "engine_ovl_env short help", "engine_ovl_env long help", 1,
     applyEngineOvlEnv, nullptr},
    {"-ov_connection_file", "connection_file short help", "connection_file long help", 1,
     applyConnectionFile, nullptr},
};

// The options that concern the launcher alone.
const char *const launcherOnly[] = {
    "-ov_resize",
    "-ov_stdout",
    "-ov_stderr",
    "-ov_echo_command",
    "-ov_java",
    "-ov_jvminfo",
    "-ov_info_only",
    "-ov_validate_only",
    "-ov_validate_jvminfo_only",
    "-ov_export_ovl",
    "-ov_export_expanded_ovl",
    "-ov_export_settings",
    "-ov_export_env",
    "-ov_export_all_settings",
    "-ov_exit_value",
    "-ov_exit_prompt",
    "-ov_check_vm",
    "-ov_engine_ovl_env",
};

// One line of the usage: the option, and its help from column 37 on (on
// the next line when the option is too wide); continuation lines start in
// column 37 as well, or 38 where indent is 37.
struct UsageLine {
    const char *option;
    // Set by hand, since nothing measures the option. It is needed from 36 characters on:
    // "-ov_collect_data=filter[,filter,...]" is exactly 36 long, so the padding would add no blank
    // and the help would touch it.
    bool nextLine;
    // Entries left out of an initializer are null, and the first null after help[0] ends the text.
    // help[0] itself is printed without a check, so it must be given.
    const char *help[4];
};

// The width of the padding, so the help begins one column further right, in column 37 counted from
// 1.
const int kHelpColumn = 36;

void printUsageLine(const UsageLine &line)
{
    const char *const *help = line.help;
    if (line.nextLine) {
        UT_printf("%s\n", line.option);
        UT_printf("%*s%s\n", kHelpColumn, "", help[0]);
    } else {
        // The minus sign pads the option on its right up to the width; the other format, with an
        // empty string, prints the width as blanks only.
        UT_printf("%-*s%s\n", kHelpColumn, line.option, help[0]);
    }
    // The bound on i is needed as well as the null test, because a line that fills all four
    // entries has no null to stop at.
    for (int i = 1; i < 4 && help[i] != nullptr; i++)
        UT_printf("%*s%s\n", kHelpColumn, "", help[i]);
}

const UsageLine generalUsage[] = {
    {"-ov_exit_prompt=[always|never*|error]", true, {"prompt before exiting ovlauncher"}},
    {"-ov_export_ovl=<filename>",
     false,
     {"export ovl file/options (see -ov_input)", "to a new settings file"}},
    {"-ov_function=[performance|memory|coverage]", true, {"select Orvane analysis function"}},
    {"-ov_help", false, {"display this message"}},
    {"-ov_input=<filename>",
     false,
     {"set absolute path to a file containing", "ovlauncher options and append those",
      "options to the command line options"}},
    {"-ov_java=<executable>", false, {"set absolute path to the java executable"}},
    {"-ov_output_file=<filename>",
     false,
     {"set base file name for temporary snapshots", "default is 'snapshot'"}},
    {"-ov_messages=<category>:[none|default|<file>][,...]", true, {"control logging of messages"}},
    {"-ov_quiet=[true|false*]",
     false,
     {"suppress startup banner and some warnings", "at the beginning of program execution"}},
    {"-ov_snapshot_dir=<directory>",
     false,
     {"set the absolute path to a directory in ", "which to place temporary snapshots"}},
    {"-ov_console_port=[interface:]port",
     false,
     {"set the port at which the Connection", "manager listens for the Orvane Console"}},
    {"-ov_warn=<num>", false, {"warning level 0-9 (0 means fewest warnings)"}},
};

// These single lines are defined apart because more than one section shows them; the arrays below
// copy them, so a change of wording here reaches each of those sections.
const UsageLine triggerUsage = {
    "-ov_trigger=trigger[,trigger,...]",
    false,
    {"comma separated set of triggers", "(see product guide for details)"}};
const UsageLine collectDataUsage = {
    "-ov_collect_data=filter[,filter,...]",
    true,
    {"comma separated set of filters", "(see product guide for details)"}};
const UsageLine useCaseUsage = {
    "-ov_use_case=[end_to_end*|start_entry|finish_exit|none]", true, {"set up session use case"}};

const UsageLine performanceUsage[] = {
    collectDataUsage,
    {"-ov_collect_encapsulated=[none|grouped*|full]",
     true,
     {"how data for encapsulated methods", "is collected and represented"}},
    {"-ov_granularity=[method*|line]", false, {"granularity of performance measurement"}},
    {"-ov_measurement=[elapsed*|cpu]",
     false,
     {"how time will be measured", " elapsed = includes I/O and program pauses",
      " cpu = tracks time for your code only"}},
    {"-ov_track_objects=[true|false*]", false, {"count object allocations for methods"}},
    {"-ov_detect_deadlocks=[true|false*]", false, {"deadlock detection (no prediction)"}},
    triggerUsage,
    useCaseUsage,
};

const UsageLine heapdumpUsage[] = {
    {"-ov_count_threshold=class_name:count[,class_name:count,...]",
     true,
     {"specify count thresholds for classes", "for object allocation (at most 5)"}},
    {"-ov_garbage_monitor=[none*|<num>]",
     false,
     {"number of locations for garbage", "monitor to report"}},
    triggerUsage,
};

// The granularity line is not shared with the performance section, because both the choices and
// the default differ: line here, method there.
const UsageLine coverageUsage[] = {
    collectDataUsage,
    {"-ov_granularity=[method|line*|condition]", true, {"granularity of coverage measurement"}},
    {"-ov_ignore_abstract=[true*|false]", false, {"ignore abstract methods"}},
    triggerUsage,
    useCaseUsage,
};

// N is deduced from the array, so a line can be added to a section without keeping a count in
// step.
template <size_t N>
void printUsageSection(const char *heading, const UsageLine (&lines)[N])
{
    UT_printf("%s\n", heading);
    UT_printf("\n");
    for (const UsageLine &line : lines)
        printUsageLine(line);
    UT_printf("\n");
}

} // namespace

// Points at the rows by index and ends with a null pointer. The indexes are written out, so adding
// or removing a row means changing this list as well; a row missing here would not be seen by
// applyLauncherOptions.
UT_OptionDescriptor *launcherOptionTable[] = {
    &rows[0],  &rows[1],  &rows[2],  &rows[3],  &rows[4],  &rows[5],  &rows[6],
    &rows[7],  &rows[8],  &rows[9],  &rows[10], &rows[11], &rows[12], &rows[13],
    &rows[14], &rows[15], &rows[16], &rows[17], &rows[18], &rows[19], &rows[20],
    &rows[21], &rows[22], &rows[23], &rows[24], &rows[25], nullptr};

// Counts the rows and not the pointer table, so the closing null is not included.
const int launcherOptionCount = static_cast<int>(sizeof rows / sizeof rows[0]);

// True silences both output switches and drops the warning level to 0. False turns the output back
// on but does not restore a warning level. A -ov_warn handled afterwards still sets its own level,
// which is why it follows -ov_quiet in the table.
int applyQuietOption(const char *, UT_Option *option)
{
    if (option == nullptr)
        return 1;
    if (!validBoolean(option))
        return 0;
    if (UT_getBooleanValue(option)) {
        UT_SetQuietOutput(1);
        setLauncherOutput(false);
        UT_SetWarningLevel(0);
    } else {
        setLauncherOutput(true);
        UT_SetQuietOutput(0);
    }
    return 1;
}

int applyWarnOption(const char *, UT_Option *option)
{
    if (option == nullptr)
        return 1;
    if (!UT_validateNumericValue(option, 0, 9))
        return 0;
    // Maps the user's scale of 0 to 9 onto the narrower internal one, so neighbouring numbers can
    // share a level: 3 and 4 both give 3, and 7 gives 4.
    static const unsigned int levels[] = {0, 1, 2, 3, 3, 4, 4, 4, 5, 5};
    const char *value = option->value;
    while (*value == ' ' || *value == '\t')
        value++;
    // The cast keeps isdigit defined for characters with a negative char value. The digit test
    // also guards the array index: a value that starts with anything else gets a warning, leaves
    // the level unchanged and still counts as applied.
    if (isdigit(static_cast<unsigned char>(*value)))
        UT_SetWarningLevel(levels[*value - '0']);
    else
        launcherWarning(launcher_bad_warning_level, option->value);
    return 1;
}

bool applyLauncherOptions(const UserInput &input)
{
    UT_OptionList *copies = nullptr;
    // The cast is there because input is const here while getOptions is called on a non-const
    // object.
    UT_collectOptionsWithPrefix(&copies, const_cast<UserInput &>(input).getOptions(), "-ov_");
    // The outcome is held in a local so that the reset and the freeing of the list happen after
    // failure as well as success.
    bool applied = UT_applyOptions(launcherOptionTable, &copies) != 0;
    UT_resetOptions(launcherOptionTable);
    UT_freeOptionList(&copies);
    return applied;
}

// Removes the options that concern the launcher alone, while others such as -ov_function and
// -ov_quiet stay in the input.
void removeLauncherOnlyOptions(UserInput &input)
{
    for (const char *name : launcherOnly) {
        UT_Option *option;
        // Repeats until the name is no longer found, so an option given several times goes
        // completely. A removed option belongs to this loop, which has to free it.
        while ((option = input.findAndRemoveOption(name)) != nullptr)
            UT_freeOption(option);
    }
}

void printUsage()
{
    static const char *const head[] = {
        "Orvane Version 7.0.1",
        "Usage:  ovlauncher [options] <class> [<argument> ...]",
        "",
        "Valid [options] are listed below.",
        "NOTE: Some options have a default value that is used when the option is",
        "      not specified. The default value is shown with an asterisk (*).",
        "      Omit the asterisk if you want to specify this value.",
        "",
        "*** Java Options ***",
        "In addition to the following options, you can use options supported by your",
        "Java VM.",
        "",
    };
    for (const char *line : head)
        UT_printf("%s\n", line);
    printUsageSection("*** General Orvane Session Options *** ", generalUsage);
    printUsageSection("*** Performance Options (-ov_function=performance) ***", performanceUsage);
    printUsageSection("*** Heapdump Options (-ov_function=heapdump) ***", heapdumpUsage);
    printUsageSection("*** Coverage Options (-ov_function=coverage) ***", coverageUsage);
    // Pushes out text still buffered in stdout, so the usage is complete when the caller goes on.
    fflush(stdout);
}
