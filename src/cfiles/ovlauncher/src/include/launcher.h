#ifndef LAUNCHER_H
#define LAUNCHER_H

// The launcher's top level: the road from the command line to the JVM's
// end, and the one exit every road takes.

// Launcher exit codes; any other status is the JVM's own.
enum {
    LAUNCHER_EXIT_OK = 0,
    LAUNCHER_EXIT_FAILED = 1,         // the JVM could not be started or waited for
    LAUNCHER_EXIT_BAD_ARGUMENT = 11,  // an -ov_ option without a value
    LAUNCHER_EXIT_BAD_INPUT = 12,     // -ov_input or the defaults file
    LAUNCHER_EXIT_BAD_OPTION = 13,    // refused by the option table
    LAUNCHER_EXIT_NOT_VALIDATED = 14, // no validation result
    LAUNCHER_EXIT_UNSUPPORTED = 15,   // unsupported JVM, missing format directory
    LAUNCHER_EXIT_NO_TEMP_FILE = 16,  // settings or connection file
    LAUNCHER_EXIT_NO_JVM = 18,
    LAUNCHER_EXIT_BAD_JVMINFO = 19, // the catalogue could not be loaded
    LAUNCHER_EXIT_JVMINFO_CHANGED = 20,
    LAUNCHER_EXIT_JVM_FAILED = 50,  // with -ov_exit_value=launcher
    LAUNCHER_EXIT_REPLACEMENT = 51, // started as a probe's java
    LAUNCHER_EXIT_HELP = 52,
    LAUNCHER_EXIT_EXCEPTION = -1
};

// What tells the two launcher programs apart: the icons shown while the JVM
// runs, by analysis kind.
struct LauncherProgram {
    int performanceIcon;
    int memoryIcon;
    int coverageIcon;
    int otherIcon;
};

// The program entry's work: never returns.
[[noreturn]] void runLauncher(int argc, char **argv, const LauncherProgram &program);

// The one way out: with isError and showHint, the hint to run -ov_help;
// removes the connection file once the JVM has been started and every
// temporary file the launcher made; prompts when -ov_exit_prompt asks; ends
// the process with status.
[[noreturn]] void exitLauncher(int status, bool isError, bool showHint);

// The icon resource of the analysis kind; 0 for the function none.
int launcherIcon(int functionCode);

// The -ov_debug value of a settings file: the first jvm_args_<n> (in number
// order) that is an -ov_debug= option, else the -ov_debug entry. A new heap
// text (UT_free), NULL when there is none.
char *readDebugSettingFromOvl(const char *path);

#endif
