#ifndef JVMLAUNCH_H
#define JVMLAUNCH_H

// Preparing the validated JVM for the engine and starting it: the settings
// file, the agent arguments (the agent's jar on the boot class path, and the
// VM start-up library liborvane.so with the settings file), the environment
// the engine and its tools read, and the spawn and wait.

#include "ovlist.h"
#include "ovstring.h"
#include "ut_options.h"

class UserInput;

// The directory that holds liborvane.so: the program directory, or its
// subdirectory of the executable format, which must exist (else
// launcher_exec_format_dir_not_found and false).
bool engineDirectory(const char *programDirectory, const char *format, OVString &directory);

// "liborvane.so" in the engine directory, "=" and the settings path for
// JVMTI; the library name "orvane", ":" and the settings path for JVMPI. The
// path is left out when the engine reads it from ORVANE_OVL.
OVString agentLibraryArgument(const char *interfaceType, const char *engineDirectory,
                              const char *settingsPath);

// Chooses the settings file (the export path, else a new temporary file)
// and appends the agent arguments to the user input's JVM arguments, before
// a trailing -jar. Returns the settings path; no temporary file ends the
// launch with 16.
OVString addAgentArguments(UserInput &input, const char *exportPath, const char *format,
                           const char *interfaceType);

// Sets ORVANE_JVM_ARG_<n>, ORVANE_JVM_ARGS, ORVANE_JVM_ARGS_SIZE,
// ORVANE_ENGINE_DIR, PATH and LD_LIBRARY_PATH (the engine directory first)
// and, with -ov_engine_ovl_env, ORVANE_OVL in the launcher's environment,
// which the JVM inherits. Returns the variables set, in order (a new list).
// A missing format directory ends the launch with 15.
UT_OptionList *setUpEnvironment(const UserInput &input, const char *programDirectory,
                                const char *format, const char *settingsPath);

// Starts java with the command (JVM arguments and application) with the
// console titled after the application, and waits for it. Returns its exit
// status (128+N after death by signal N; 1 when the wait failed); a JVM that
// cannot be started ends the launch with 1 and the hint.
int spawnJvmAndWait(const char *javaPath, const OVList &command, const char *application);

// The text with its %NAME% and ${NAME} references expanded (a reference
// that cannot be expanded stays, with warning launcher_expand_env_err).
OVString expandEnvironmentReferences(const char *text);

#endif
