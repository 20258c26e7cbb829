// Starting the Connection Manager beside the JVM and waiting for its connection
// file, the properties file through which the engine learns its ports.

#include "orvane.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ovexception.h"
#include "ovfile.h"
#include "ut_codepage.h"
#include "ut_files.h"
#include "ut_io.h"
#include "ut_memory.h"
#include "ut_process.h"
#include "ut_properties.h"
#include "ut_socket.h"
#include "ut_timing.h"

namespace {

// The connection file of this process, removed by the exit handler.
char *connectionFilePath = nullptr;
bool exitHandlerRegistered = false;

void removeConnectionFileAtExit()
{
    removeConnectionFile();
}

// The option's text as it stands in the list: name, "=", value (empty when it
// has none).
std::string optionText(const UT_Option *option)
{
    char *text = UT_createStringFromOption(option);
    std::string result(text != nullptr ? text : "");
    UT_FREE(text);
    return result;
}

// A decoded heap copy of a UTF-8 option value, as a string.
std::string decoded(const char *value)
{
    char *text = UT_DecodeUTF(value);
    std::string result(text != nullptr ? text : "");
    UT_FREE(text);
    return result;
}

// The Connection Manager's Java: the installation's own when it has one.
std::string bundledJavaOr(const char *home, const char *fallback)
{
    std::string bundled = std::string(home) + "/bin/jre/bin/java";
    try {
        if (OVFile(bundled.c_str()).isExecutable()) {
            return bundled;
        }
    } catch (const OVException &) {
        // No absolute form of the path: no bundled Java.
    }
    return fallback;
}

} // namespace

void addCreatedOption(UT_OptionList **list, const char *name, const char *value)
{
    UT_Option *option = UT_createOption(name, value);
    UT_OptionList *node = UT_prependToOptionList(list, option);
    if (node == nullptr || node->option != option) {
        UT_freeOption(option);
    }
    addEngineProperty(list, "orvane.engine.create.", name, value);
}

bool connectionFileComplete(const char *path)
{
    UT_OptionList *read = UT_readPropertiesFile(path, 1);
    if (read == nullptr) {
        return false;
    }
    const UT_Option *end = UT_findOption(read, "Connection.File.End");
    bool complete = end != nullptr && end->value != nullptr && strcmp(end->value, "true") == 0;
    UT_freeOptionList(&read);
    return complete;
}

void removeConnectionFile()
{
    if (connectionFilePath != nullptr) {
        remove(connectionFilePath);
    }
}

std::vector<std::string> connectionManagerArguments(UT_OptionList **list, const char *home,
                                                    const char *connectionFile, OVLog *log)
{
    std::vector<std::string> arguments;

    UT_Option *java = UT_findAndRemoveOption(list, "-ov_cm_java");
    if (java != nullptr && java->value != nullptr) {
        arguments.push_back(decoded(java->value));
    } else {
        arguments.push_back(bundledJavaOr(home, "java"));
    }
    UT_freeOption(java);

    UT_Option *javaOptions = UT_findAndRemoveOption(list, "-ov_cm_java_option");
    if (javaOptions != nullptr && javaOptions->value != nullptr) {
        char *text = UT_DecodeUTF(javaOptions->value);
        char **words = UT_parseOptionString(text);
        for (char **word = words; word != nullptr && *word != nullptr; ++word) {
            arguments.push_back(*word);
            UT_FREE(*word);
        }
        UT_FREE(words);
        UT_FREE(text);
    }
    UT_freeOption(javaOptions);

    arguments.push_back(std::string("-Dorvane.home=") + home);
    arguments.push_back("-jar");
    arguments.push_back(std::string(home) + "/lib/cm.jar");

    const UT_Option *function = UT_findOption(*list, "-ov_function");
    if (function != nullptr && function->value != nullptr) {
        arguments.push_back(optionText(function));
    }
    for (const char *name : {"-ov_connection_type", "-ov_console_port"}) {
        UT_Option *option = UT_findAndRemoveOption(list, name);
        if (option != nullptr) {
            arguments.push_back(optionText(option));
        }
        UT_freeOption(option);
    }

    arguments.push_back(std::string("-ov_connection_file=") + connectionFile);

    // The user's cm log setting goes on to the Connection Manager.
    unsigned int level = log != nullptr ? static_cast<unsigned int>(log->getLevel("cm")) : 0;
    if (level != 0) {
        const char *args = log->getArgs("cm");
        char text[64];
        if (args != nullptr && args[0] != '\0') {
            std::string buffer(strlen(args) + 64, '\0');
            UT_snprintf(&buffer[0], buffer.size(), "%s=%s(%s):%u", "-ov_debug", "cm", args, level);
            arguments.push_back(buffer.c_str());
        } else {
            UT_snprintf(text, sizeof text, "%s=%s:%u", "-ov_debug", "cm", level);
            arguments.push_back(text);
        }
    }
    return arguments;
}

bool launchConnectionManager(UT_OptionList **list)
{
    OVLog *log = engineLog();
    int level = engineInitLevel();

    const UT_Option *named = UT_findOption(*list, "-ov_connection_file");
    if (named != nullptr && named->value != nullptr) {
        connectionFilePath = UT_DecodeUTF(named->value);
        // A complete file left by an earlier run must not pass for this one.
        if (!emptyFile(connectionFilePath)) {
            OVLog_printIfLevel(log, engineErrorLevel(), 1,
                               "error: unable to empty the connection file %s\n",
                               connectionFilePath);
        }
    } else {
        char path[4096];
        FILE *created = UT_GetTempFileName(path, sizeof path);
        if (created == nullptr) {
            UT_Fatal(OV_FATAL_EXIT, engineMessages(), ov_no_conn_file);
        }
        fclose(created);
        connectionFilePath = UT_STRALLOC(path);
        char *value = UT_EncodeUTF(path);
        addCreatedOption(list, "-ov_connection_file", value);
        UT_FREE(value);
    }
    if (!exitHandlerRegistered) {
        exitHandlerRegistered = true;
        atexit(removeConnectionFileAtExit);
    }

    std::vector<std::string> arguments =
        connectionManagerArguments(list, engineHome(), connectionFilePath, log);
    std::vector<const char *> argv;
    for (size_t i = 0; i < arguments.size(); ++i) {
        OVLog_printIfLevel(log, level, 3, "init: cm arg[%d]: %s\n", static_cast<int>(i),
                           arguments[i].c_str());
        argv.push_back(arguments[i].c_str());
    }
    argv.push_back(nullptr);
    OVLog_printIfLevel(log, level, 1, "init: launching Connection Manager\n");

    // Kept for the process's life: the controller's connect gives up once the
    // Connection Manager has ended (UT_SetConnectionManagerProcess).
    static UT_Process process = {0, 0, 0};
    int started;
    {
        // SIGINT and SIGTERM wait while the child is made; the child itself
        // starts with default dispositions, so it can still be stopped.
        StopSignalsBlocked blocked;
        started = UT_Spawn(argv.data(), nullptr, &process);
    }
    if (started != 1) {
        return false;
    }

    // No time limit: the Connection Manager may take long to start, and it
    // ending first is the only failure.
    for (;;) {
        OVLog_printIfLevel(log, level, 3, "init: waiting for Connection Manager\n");
        UT_sleep(1);
        int status = 0;
        if (UT_CheckExit(&process, &status)) {
            OVLog_printIfLevel(log, level, 1, "init: Connection Manager exited with status %d\n",
                               status);
            return false;
        }
        if (connectionFileComplete(connectionFilePath)) {
            UT_SetConnectionManagerProcess(&process);
            return true;
        }
    }
}
