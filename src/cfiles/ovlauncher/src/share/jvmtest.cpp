// The JVM probes.

#include "jvmtest.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <vector>

#include "jvmargadjuster.h"
#include "jvminfo.h"
#include "launcherexceptions.h"
#include "launcherlog.h"
#include "launchermessages.h"
#include "launcherstate.h"
#include "launchertempfiles.h"
#include "launchertext.h"
#include "ovexception.h"
#include "ovfile.h"
#include "ovlog.h"
#include "ut_files.h"
#include "ut_memory.h"
#include "ut_process.h"
#include "ut_properties.h"

namespace {

// Finds out what a java executable is by reading a properties file or by running a small class in
// it. SimpleJvmTest looks only at the exit code, while AgentJvmTest also exchanges data through a
// temporary file: the constructor writes the wanted property names, the probe is to answer in the
// same file, and readResult and parseProbeResult turn that answer into a map. A successful run
// returns a new JvmTestResult that owns its map, if it has one, and the replacement exit code
// gives a ReplacementJvmTestResult instead.
const char kValidationProperty[] = "-Dorvane.validation=true";
const char kSimpleProbeClass[] = "com.vrel.orvane.ovrun.OVNop";
const char kAgentProbeClass[] = "com.vrel.orvane.ovrun.OVJavaVM";

void log(int level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    OVLog_vprintIf(launcherLog(), "launcher", level, format, args);
    va_end(args);
}

// The probe jar, which must exist; otherwise the message of the probe kind
// and InternalLauncherError.
OVString locateJar(const char *orvaneDirectory, const char *probe, int missingMessage)
{
    OVString jar = probeJarPath(orvaneDirectory);
    log(3, "launcher: %s -- locating Jar: '%s'\n", probe, jar.c_str());
    bool exists = false;
    try {
        exists = OVFile(jar).exists();
    } catch (const OVException &) {
    }
    // A path that cannot be examined counts as missing, since exists stays false after an
    // OVException.
    if (!exists) {
        launcherError(missingMessage, jar.c_str());
        throw InternalLauncherError();
    }
    return jar;
}

void putProperty(HashMap &properties, const char *name, const char *value)
{
    // The map holds allocated copies of the values. A repeated name makes put hand back the
    // displaced value, which is freed here.
    UT_FREE(properties.put(name, UT_STRALLOC(value != nullptr ? value : "")));
}

const char *analysisKind(int functionCode)
{
    switch (functionCode) {
    case FUNCTION_PERFORMANCE: return "profiler";
    case FUNCTION_MEMORY: return "heapwatch";
    case FUNCTION_COVERAGE: return "coverage";
    default: return nullptr;
    }
}

} // namespace

// The map's values are bare pointers and are freed before it; only values allocated as in
// putProperty may be stored.
JvmTestResult::~JvmTestResult()
{
    if (properties == nullptr)
        return;
    for (int i = 0; i < properties->size(); i++)
        UT_FREE(properties->valueAt(i));
    delete properties;
}

const char *JvmTestResult::getProperty(const char *name) const
{
    // A result without a map, as SimpleJvmTest returns, answers null for any name.
    return properties != nullptr ? static_cast<const char *>(properties->get(name)) : nullptr;
}

OVString probeJarPath(const char *orvaneDirectory)
{
    OVString jar(orvaneDirectory);
    jar += "/lib/ovrun.jar";
    try {
        return OVFile(jar).getAbsolutePath();
    } catch (const OVException &) {
        return jar;
    }
}

OVString unescapeProbeLine(const char *line, int length)
{
    OVString text;
    for (int i = 0; i < length; i++) {
        // Pairs are taken left to right: backslash, backslash, n becomes a backslash and the
        // letter n, not a line feed. A backslash before another character, or at the end, is kept.
        if (line[i] == '\\' && i + 1 < length && (line[i + 1] == '\\' || line[i + 1] == 'n')) {
            text += line[i + 1] == 'n' ? '\n' : '\\';
            i++;
        } else {
            text += line[i];
        }
    }
    return text;
}

bool runAndWait(const char *const *argv, int *exitCode)
{
    UT_Process process;
    // exitCode is left untouched when nothing could be started.
    if (!UT_Spawn(argv, nullptr, &process))
        return false;
    UT_SetSignalTarget(&process);
    int code = 1;
    UT_Process *ended = nullptr;
    bool waited = UT_Wait(&process, 1, &ended, &code) != 0;
    // process is local, so signals must stop being directed at it before the return.
    UT_SetSignalTarget(nullptr);
    *exitCode = waited ? code : 1;
    return waited;
}

SimpleJvmTest::SimpleJvmTest(const char *javaPath, const char *orvaneDirectory)
    : javaPath(javaPath), orvaneDirectory(orvaneDirectory)
{}

JvmTestResult *SimpleJvmTest::run()
{
    OVString jar = locateJar(orvaneDirectory.c_str(), "SimpleJvmTest", launcher_missing_ovrun_jar);
    const char *argv[] = {javaPath.c_str(), kValidationProperty, "-classpath",
                          jar.c_str(),      kSimpleProbeClass,   nullptr};
    int code = 0;
    if (!runAndWait(argv, &code)) {
        launcherError(launcher_validate_exec_err);
        throw UnableToStartVMLauncherException();
    }
    log(1, "launcher: SimpleJvmTest -- test returned '%d'\n", code);
    if (code == JVM_TEST_REPLACEMENT_EXIT)
        return new ReplacementJvmTestResult();
    // Another exit code, even a failing one, still counts as a java that could be run.
    return new JvmTestResult(nullptr);
}

JvmTestResult *PropertiesJvmTest::run()
{
    log(1, "launcher: PropertiesJvmTest -- property/value pairs:\n");
    HashMap *properties = new HashMap();
    UT_OptionList *entries = UT_readPropertiesFile(path.c_str(), 0);
    for (const UT_OptionList *node = entries; node != nullptr; node = node->next) {
        const UT_Option *entry = node->option;
        log(1, "launcher:\t'%s' has value '%s'\n", entry->name,
            entry->value != nullptr ? entry->value : "");
        putProperty(*properties, entry->name, entry->value);
    }
    UT_freeOptionList(&entries);
    return new JvmTestResult(properties);
}

// The destructor does not run when a constructor throws, so failures after the file is made remove
// it here by hand. Once constructed, the object owns both the result file and the argument list
// until its destructor releases them.
AgentJvmTest::AgentJvmTest(const char *javaPath, const OVList &jvmArguments, int functionCode,
                           const char *orvaneDirectory, const JvmInfo &catalogue)
    : javaPath(javaPath), arguments(nullptr)
{
    // The class path of the probe: its required jars, joined by ':'.
    OVString classPath = locateJar(orvaneDirectory, "AgentJvmTest", launcher_missing_req_jar);

    char name[261];
    FILE *file = UT_GetTempFileName(name, sizeof name);
    if (file == nullptr) {
        launcherError(launcher_test_file_open_failed, name);
        throw InternalLauncherError();
    }
    resultFile = name;
    addTemporaryFile(name);
    const OVList &names = catalogue.getProbeProperties();
    bool written = true;
    for (int i = 0; i < names.size(); i++)
        if (fprintf(file, "%s\n", static_cast<const char *>(names.get(i))) < 0)
            written = false;
    // Buffered output may fail only at the close, for example on a full disk.
    if (fclose(file) != 0)
        written = false;
    if (!written) {
        launcherError(launcher_test_file_write_failed, name);
        removeTemporaryFile(name);
        throw InternalLauncherError();
    }

    // Seconds since the epoch as text; the probe must echo it as the first line of its answer.
    token = OVString::valueOf(static_cast<long>(time(nullptr)));

    // The user's class path and application are taken out to make room for the probe's. What
    // follows the class name are the probe's own arguments in fixed order: token, result file,
    // analysis kind if there is one, installation directory.
    JvmArgAdjuster adjuster("AgentJvmTest");
    adjuster.addRemoval(JVM_ADJUST_REMOVE_CLASSPATH);
    adjuster.addRemoval(JVM_ADJUST_REMOVE_USER_APP);
    adjuster.addRemoval(JVM_ADJUST_REMOVE_PROPERTIES);
    adjuster.addRemoval(JVM_ADJUST_REMOVE_DUPLICATES);
    adjuster.addAppend("-classpath");
    adjuster.addAppend(classPath.c_str());
    adjuster.addAppend(kValidationProperty);
    adjuster.addAppend(kAgentProbeClass);
    adjuster.addAppend(token.c_str());
    adjuster.addAppend(resultFile.c_str());
    if (const char *kind = analysisKind(functionCode))
        adjuster.addAppend(kind);
    adjuster.addAppend(orvaneDirectory);
    try {
        arguments = adjuster.adjust(jvmArguments);
    } catch (...) {
        removeTemporaryFile(resultFile.c_str());
        throw;
    }
}

AgentJvmTest::~AgentJvmTest()
{
    freeArgumentList(arguments);
    removeTemporaryFile(resultFile.c_str());
}

JvmTestResult *AgentJvmTest::run()
{
    log(1, "launcher: JvmTest -- invoking '%s' with the following arguments\n", javaPath.c_str());
    std::vector<const char *> argv;
    argv.push_back(javaPath.c_str());
    for (int i = 0; i < arguments->size(); i++) {
        argv.push_back(static_cast<const char *>(arguments->get(i)));
        log(1, "launcher: [%i] %s\n", i + 1, argv.back());
    }
    argv.push_back(nullptr);
    int code = 0;
    bool started = runAndWait(argv.data(), &code);
    log(1, "launcher: AgentJvmTest -- test returned %d (%d)\n", started ? 1 : 0, code);
    if (!started) {
        launcherError(launcher_validate_exec_err);
        throw UnableToStartVMLauncherException();
    }
    if (code == JVM_TEST_REPLACEMENT_EXIT)
        return new ReplacementJvmTestResult();
    // Here a non-zero code is an error, unlike in SimpleJvmTest, and the result file is not read.
    if (code != 0) {
        launcherError(launcher_validate_err, code);
        throw UnableToStartVMLauncherException();
    }
    HashMap *properties = new HashMap();
    try {
        readResult(*properties);
    } catch (...) {
        // Takes over the half-filled map so that its destructor frees the values and the map while
        // the exception goes on.
        JvmTestResult discarded(properties);
        throw;
    }
    return new JvmTestResult(properties);
}

void AgentJvmTest::readResult(HashMap &properties)
{
    FILE *file = fopen(resultFile.c_str(), "rb");
    if (file == nullptr) {
        removeTemporaryFile(resultFile.c_str());
        launcherError(launcher_validate_file_open_err);
        throw UnableToStartVMLauncherException();
    }
    OVString text;
    ReaderTextResult read = readWholeStream(file, text);
    fclose(file);
    // A failed read and a refused answer are handled alike.
    if (read != READER_TEXT_READ || !parseProbeResult(text, token, properties)) {
        removeTemporaryFile(resultFile.c_str());
        launcherError(launcher_validate_file_err);
        throw UnableToStartVMLauncherException();
    }
}

// With token 1234 the text "1234\njava.version\n17\n" yields one pair, java.version and 17. A text
// without any line feed is refused, even if it equals the token.
bool parseProbeResult(const OVString &text, const OVString &token, HashMap &properties)
{
    // The first line must be this probe's token: anything else is not the
    // probe's answer (the file still holding the names asked for, say).
    int end = text.indexOf('\n');
    if (end < 0 || text.substring(0, end) != token)
        return false;
    log(1, "launcher: AgentJvmTest -- property/value pairs:\n");
    // Lines end at line feeds only: a carriage return is part of its line, and
    // an empty line is an empty value.
    std::vector<OVString> lines;
    // Splitting comes before unescaping, so a line feed written as an escape stays inside its
    // value. A last line without a line feed counts; a final line feed adds no empty line.
    for (int start = end + 1; start < text.length();) {
        int next = text.indexOf('\n', start);
        if (next < 0)
            next = text.length();
        lines.push_back(unescapeProbeLine(text.c_str() + start, next - start));
        start = next + 1;
    }
    for (size_t i = 0; i < lines.size(); i += 2) {
        const char *name = lines[i].c_str();
        // With an odd number of lines the last name gets an empty value.
        const char *value = i + 1 < lines.size() ? lines[i + 1].c_str() : "";
        log(1, "launcher:\t'%s' has value '%s'\n", name, value);
        putProperty(properties, name, value);
    }
    return true;
}
