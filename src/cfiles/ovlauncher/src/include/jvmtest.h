#ifndef JVMTEST_H
#define JVMTEST_H

// The probes that tell the launcher what a java is before it trusts it: the
// simple probe only runs the java (analysis function none), the properties
// probe reads the properties from a file (-ov_validate_properties), and the
// agent probe runs the user's JVM arguments with the probe class, which
// reports the JVM's system properties in a result file.
//
// The probe classes come from <Orvane directory>/lib/ovrun.jar. The agent
// probe's result file first holds the names of the properties to report, one
// a line; the probe rewrites it with the token line and then a name line and
// a value line for each property that is set. Lines end in a line feed; in a
// name or a value a backslash is written as "\\" and a line feed as "\n", so
// a value holding a line end keeps its pairing. A property that is not set
// is left out.

#include "hashmap.h"
#include "ovlist.h"
#include "ovstring.h"

class JvmInfo;

// What a probe found: the JVM's properties (name to value, both owned), or,
// for a java that is itself a launcher (exit code 51), the replacement mark.
class JvmTestResult {
public:
    // Takes the map over; NULL for none.
    explicit JvmTestResult(HashMap *properties) : properties(properties) {}
    virtual ~JvmTestResult();
    JvmTestResult(const JvmTestResult &) = delete;
    JvmTestResult &operator=(const JvmTestResult &) = delete;

    virtual bool isReplacementJava() const { return false; }
    // The map (NULL without properties).
    const HashMap *getProperties() const { return properties; }
    // The property's value; NULL when the probe did not report it.
    const char *getProperty(const char *name) const;

private:
    HashMap *properties; // char * (UT_strAlloc) values
};

class ReplacementJvmTestResult : public JvmTestResult {
public:
    ReplacementJvmTestResult() : JvmTestResult(nullptr) {}
    bool isReplacementJava() const override { return true; }
};

// The probe's exit code that marks a java which is itself a launcher.
const int JVM_TEST_REPLACEMENT_EXIT = 51;

class JvmTest {
public:
    virtual ~JvmTest() = default;
    // Runs the probe; a new result. A probe that cannot run or whose result
    // cannot be read issues its message and throws
    // UnableToStartVMLauncherException (InternalLauncherError for a missing
    // jar).
    virtual JvmTestResult *run() = 0;
};

class SimpleJvmTest : public JvmTest {
public:
    SimpleJvmTest(const char *javaPath, const char *orvaneDirectory);
    JvmTestResult *run() override;

private:
    OVString javaPath;
    OVString orvaneDirectory;
};

class PropertiesJvmTest : public JvmTest {
public:
    explicit PropertiesJvmTest(const char *path) : path(path) {}
    JvmTestResult *run() override;

private:
    OVString path;
};

class AgentJvmTest : public JvmTest {
public:
    // Writes the result file with the catalogue's probe properties and makes
    // the token and the probe's arguments from the user's JVM arguments.
    // Throws InternalLauncherError when the result file cannot be made.
    AgentJvmTest(const char *javaPath, const OVList &jvmArguments, int functionCode,
                 const char *orvaneDirectory, const JvmInfo &catalogue);
    ~AgentJvmTest() override;
    AgentJvmTest(const AgentJvmTest &) = delete;
    AgentJvmTest &operator=(const AgentJvmTest &) = delete;

    JvmTestResult *run() override;

    const OVList &getArguments() const { return *arguments; }
    const char *getResultFile() const { return resultFile.c_str(); }

private:
    void readResult(HashMap &properties);

    OVString resultFile;
    OVString token;
    OVString javaPath;
    OVList *arguments; // char * (UT_strAlloc)
};

// The probe jar: <Orvane directory>/lib/ovrun.jar made absolute.
OVString probeJarPath(const char *orvaneDirectory);

// Reads the probe's answer into properties (a later name replaces an earlier
// one; a missing last value is empty). False when the first line is not the
// token.
bool parseProbeResult(const OVString &text, const OVString &token, HashMap &properties);

// Undoes the result file's escapes ("\\" and "\n"); any other backslash
// stays as it is.
OVString unescapeProbeLine(const char *line, int length);

// Runs argv (ended by NULL) and waits for its end, passing the signals the
// launcher receives on to it. False when it could not be started.
bool runAndWait(const char *const *argv, int *exitCode);

#endif
