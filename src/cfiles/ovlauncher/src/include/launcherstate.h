#ifndef LAUNCHERSTATE_H
#define LAUNCHERSTATE_H

// What the launcher knows about the launch while it runs: the directories,
// what the option table made of the -ov_ options, the connection file and
// whether the JVM has been started. One launch per process; the driver and
// the option handlers share it (single thread).

#include "ovstring.h"
#include "ut_options.h"

// The analysis function.
enum FunctionCode {
    FUNCTION_PERFORMANCE = 0,
    FUNCTION_MEMORY = 1, // memory and heapdump
    FUNCTION_COVERAGE = 2,
    FUNCTION_NONE = 3
};

// What the launcher does; a later option-table row wins.
enum LaunchMode {
    LAUNCH_EXPORT_OVL = 0,          // -ov_export_ovl: the settings as given
    LAUNCH_EXPORT_EXPANDED_OVL = 1, // -ov_export_expanded_ovl
    LAUNCH_CHECK_JVMINFO = 2,       // -ov_validate_jvminfo_only
    LAUNCH_VALIDATE = 3,            // -ov_validate_only, -ov_validate_properties
    LAUNCH_INFO = 4,                // -ov_info_only: print the command
    LAUNCH_EXPORT_SETTINGS = 5,     // -ov_export_settings, -ov_export_all_settings
    LAUNCH_JVM = 6                  // start the JVM
};

// -ov_export_env.
enum ExportFormat {
    EXPORT_DEFAULT = 0, // written like bat
    EXPORT_C = 1,
    EXPORT_SH = 2,
    EXPORT_CSH = 3,
    EXPORT_BAT = 4,
    EXPORT_WAS = 5,
    EXPORT_NONE = 6
};

enum ExitValueMode {
    EXIT_VALUE_JVM = 0,
    EXIT_VALUE_LAUNCHER = 1
};
enum ExitPromptMode {
    EXIT_PROMPT_NEVER = 0,
    EXIT_PROMPT_ERROR = 1,
    EXIT_PROMPT_ALWAYS = 2
};

struct LauncherState {
    // Directories: where the launcher was started, where the program lies,
    // and the installation (the program directory's parent).
    OVString startupDirectory;
    OVString programDirectory;
    OVString orvaneDirectory;

    // Filled by the option table.
    int functionCode = FUNCTION_NONE;
    int launchMode = LAUNCH_JVM;
    OVString exportPath; // empty: none
    bool exportAll = false;
    bool exportEnvironment = false;
    int exportFormat = EXPORT_DEFAULT;
    bool echo = false;
    bool validateOnly = false;
    bool validateProperties = false;
    bool checkVm = false;
    bool engineOvlInEnvironment = false;
    int exitValueMode = EXIT_VALUE_JVM;
    int exitPromptMode = EXIT_PROMPT_NEVER;
    OVString javaPath;       // empty: search PATH
    OVString jvminfoPath;    // empty: the shipped catalogue
    OVString vmInterface;    // empty: the catalogue's
    OVString connectionFile; // empty: none known

    // Set once the JVM has been spawned: from then on the connection file is
    // removed on the way out, whoever named it.
    bool jvmStarted = false;

    // The launcher's console messages, recorded as properties for every
    // settings file it writes.
    UT_OptionList *recordedMessages = nullptr;
    unsigned long recordedCount = 0;
};

LauncherState &launcherState();
// Back to the state at start (tests run several launches in one process).
void resetLauncherState();

#endif
