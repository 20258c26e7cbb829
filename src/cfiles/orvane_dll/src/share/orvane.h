#ifndef ORVANE_H
#define ORVANE_H

// The VM start-up library: the first library of the engine that the JVM loads.
// Its entries read the settings file, set up the process log, turn the settings
// and the environment into the engine's option list, start the Connection
// Manager and wait for its connection file, then load the analysis library of
// the chosen kind and hand it the list, the log and the two lock objects.
//
// Everything here runs on the JVM's loading thread before the application
// starts, so the process-wide state below needs no lock.

#include <jni.h>
#include <signal.h>
#include <stdarg.h>

#include <string>
#include <vector>

#include "ovlock.h"
#include "ovlog.h"
#include "ut_cmsg.h"
#include "ut_options.h"

// ---- Messages --------------------------------------------------------------

// Row indexes of the start-up library's message table.
enum {
    ov_home_unknown = 0,
    ov_missing_ovl = 1,
    ov_ovl_error = 2,
    ov_no_conn_file = 3,
    ov_cm_launch = 4,
    ov_client_launch = 5,
    ov_unknown_function = 6,
    ov_bad_jvm_interface = 7,
    ov_client_load = 8,
    ov_client_init_func = 9,
    OV_ENGINE_MESSAGES_COUNT = 10
};

// The message table, built when the library is loaded.
const UT_Cmsg *engineMessages();

// Exit status of every fatal message of the start-up.
constexpr int OV_FATAL_EXIT = 2;

// ---- Start-up state ----------------------------------------------------------

// The process log (NULL until setUpEngineLog made it) and the levels of its
// categories init and error, read once after the log was configured.
OVLog *engineLog();
int engineInitLevel();
int engineErrorLevel();
// The decoded Orvane directory (NULL until processEngineOptions found it).
const char *engineHome();
// The JVM interface named by -ov_vm_interface, "jvmpi" when none was given.
const char *engineVmInterface();
// The two lock objects (NULL until made).
ForwardingLock *engineLogLock();
ForwardingLock *engineIOLock();

// The common body of both entries: 0 for success and for every later call.
int initEngine(JavaVM *vm, const char *options);

// The console-message issuer: records each message as properties in the
// pending list while recording is on; always 0, so older issuers see it too.
int recordEngineConsoleMessage(const UT_Cmsg *message, va_list arguments);

// Steps of the start-up; each takes the address of the option list.
void processEngineOptions(UT_OptionList **list);
void setUpEngineLog(UT_OptionList **list);
// Prepends the option <prefix><name>=<copy of value>.
void addEngineProperty(UT_OptionList **list, const char *prefix, const char *name,
                       const char *value);

// The value recorded for an environment variable: its own value, or
// "<redacted>" when its name says it holds a secret (the recorded properties
// reach execution logs and settings files).
const char *recordedEnvironmentValue(const char *name, const char *value);
bool isSecretEnvironmentName(const char *name);

// ---- Connection Manager ------------------------------------------------------

// Starts the Connection Manager and waits until its connection file is
// complete; false when it could not be started or ended first. Issues the
// fatal message ov_no_conn_file itself when no connection file can be named.
bool launchConnectionManager(UT_OptionList **list);

// The Connection Manager's command line, in order, built from the option list
// (taking out the options that concern the start-up alone), the Orvane
// directory, the connection file and the log's category cm.
std::vector<std::string> connectionManagerArguments(UT_OptionList **list, const char *home,
                                                    const char *connectionFile, OVLog *log);

// Prepends name=value and records orvane.engine.create.<name> with the value.
void addCreatedOption(UT_OptionList **list, const char *name, const char *value);

// True when path reads quietly as a properties file whose Connection.File.End
// is "true" exactly.
bool connectionFileComplete(const char *path);

// Exit handler: deletes the connection file, when one was named.
void removeConnectionFile();

// ---- Analysis library ---------------------------------------------------------

// The entry of an analysis library: JVM, address of the option list (the entry
// takes it over), the log, the log lock and the I/O lock. It returns nothing.
typedef void (*OrvaneClientEntry)(JavaVM *vm, UT_OptionList **list, OVLog *log,
                                  ForwardingLock *logLock, ForwardingLock *ioLock);

// Loads the library of the kind named by -ov_function and calls its entry.
// True when the engine is not enabled or the entry was called; false after an
// error message.
bool loadClientLibrary(JavaVM *vm, UT_OptionList **list);

// Prepends orvane.engine.requested.<name> for every -ov_ option, in list order.
void recordRequestedOptions(UT_OptionList **list);
// Appends the recorded message properties to the list and stops recording.
void appendPendingConsoleMessages(UT_OptionList **list);

// The I/O lock's callbacks for the formatted-output engine.
int lockIO();
int unlockIO();

// ---- Platform ------------------------------------------------------------------

// Removes the variable from the process environment, so that child processes
// do not inherit it.
void removeEnvironmentVariable(const char *name);

// Blocks SIGINT and SIGTERM for the calling thread while a child is being
// started (the child itself gets default dispositions and an empty mask), and
// restores the previous mask afterwards.
class StopSignalsBlocked {
public:
    StopSignalsBlocked();
    ~StopSignalsBlocked();
    StopSignalsBlocked(const StopSignalsBlocked &) = delete;
    StopSignalsBlocked &operator=(const StopSignalsBlocked &) = delete;

private:
    bool blocked;
    sigset_t previous;
};

// Makes the file at path empty (creating it when missing), else removes it, so
// that an old complete connection file is never read as the new one. False
// when the file is still there with its old contents.
bool emptyFile(const char *path);

#endif
