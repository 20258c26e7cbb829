#ifndef USERINPUT_H
#define USERINPUT_H

// Everything the user asked the launcher for: the -ov_ options, the JVM
// arguments, the application and its arguments, the properties that record
// where each came from, and the environment variables set for the JVM. It
// splits the command line, merges an -ov_input settings file and the
// defaults file of the analysis kind, writes settings files and formats the
// environment for -ov_export_env.
//
// Options and properties hold UTF-8 text; JVM arguments and application
// items hold the command line's own text. Every text is a heap copy
// (UT_strAlloc) that the object frees.

#include <stddef.h>

#include "ovlist.h"
#include "ovstring.h"
#include "ut_options.h"

class UserInput {
public:
    // Splits the command line. An -ov_ option without a value issues
    // launcher_arg_no_value and throws InvalidArgumentLauncherException.
    UserInput(int argc, const char *const *argv, const char *programDirectory);
    ~UserInput();
    UserInput(const UserInput &) = delete;
    UserInput &operator=(const UserInput &) = delete;

    // Merges the -ov_input file (when one was given) and the defaults file of
    // the kind. A file that cannot be read throws
    // InvalidArgumentLauncherException after its message.
    void processInputFile();

    bool hasOption(const char *name) const;
    const UT_Option *findOption(const char *name) const;
    // Replaces a same-named option or appends one.
    void setOption(const char *name, const char *value);
    // Takes the option out; the caller owns it (NULL when absent).
    UT_Option *findAndRemoveOption(const char *name);
    UT_OptionList *&getOptions() { return options; }

    const OVList &getJvmArguments() const { return jvmArguments; }
    void addJvmArgument(const char *argument);
    void clearJvmArguments();
    // Replaces the JVM arguments by copies of the texts of the list.
    void setJvmArguments(const OVList &arguments);
    bool hasJvmArgument(const char *argument) const;

    const OVList &getApplication() const { return application; }
    // The first application item, NULL without one.
    const char *getApplicationName() const;

    const UT_OptionList *getEnvironment() const { return environment; }
    void setEnvironment(const char *name, const char *value);
    void setProperty(const char *name, const char *value);
    const UT_OptionList *getProperties() const { return properties; }

    // Writes a settings file. present adds "orvane.ovlauncher.present", which
    // only the file the JVM reads carries. Failure issues
    // launcher_write_ovl_failed and throws LauncherException.
    void writeOvl(const char *path, bool present) const;

    // The environment in an export format (ExportFormat); a new heap buffer
    // (UT_free) with its size in bytes. NULL and 0 when there is nothing to
    // write.
    char *formatEnvironment(int format, size_t *size) const;

    // Every option, JVM argument, application item and console entry, to the
    // log at the category and level.
    void dump(const char *category, int level) const;

private:
    // Frees every text and list (the destructor's work, also for a
    // constructor that throws).
    void release();
    void addCommandLineOption(const char *argument);
    void recordRequested();
    void loadDefaults();
    void readInputJvmArguments(const UT_OptionList *entries, bool commandLineApplication);

    char *program;
    UT_OptionList *options;
    UT_OptionList *consoleEntries;
    UT_OptionList *properties;
    UT_OptionList *environment;
    OVList jvmArguments; // char *
    OVList application;  // char *
    OVString programDirectory;
};

// Builds the user input and merges its files; "no arguments at all" shows the
// two-line hint and ends with 0, a bad command line with 11, a file that
// cannot be processed with 12 (both with the hint).
UserInput *readUserInput(int argc, const char *const *argv, const char *programDirectory);

#endif
