#ifndef VALIDATOR_H
#define VALIDATOR_H

// Decides whether a java is a JVM the system supports, and what it needs: it
// runs a probe, matches the properties against the catalogue's descriptors
// (jvm.supportable ones first, then jvm.info), and takes from the matched
// descriptor the status, the return code, the executable format, the JVM
// interface, the argument adjustments, the suggested options and the
// environment variables. A jvm.supportable descriptor asks for a retest
// with changed arguments, one pass per jvm.retry it offers.

#include "ovlist.h"
#include "ovstring.h"
#include "ut_options.h"

class JvmInfo;
class JvmTestResult;
class UserInput;
class XmlNode;

enum ValidatorStatus {
    VALIDATOR_SUPPORTED = 0,
    VALIDATOR_RETEST = 1,
    VALIDATOR_UNSUPPORTED = 2,
    VALIDATOR_REPLACEMENT = 3 // the java is itself a launcher
};

enum ValidatorReturnCode {
    VALIDATOR_RETURN_OK = 0,
    VALIDATOR_RETURN_ERROR = 1,
    VALIDATOR_RETURN_WARNING = 2,
    VALIDATOR_RETURN_CONFIRM = 3
};

class Validator {
public:
    // Runs the probes and the matching. Failures issue their messages and
    // throw (InternalLauncherError, UnableToStartVMLauncherException).
    Validator(const char *javaPath, bool propertiesProbe, int functionCode, UserInput &input,
              JvmInfo &catalogue, const char *orvaneDirectory);
    ~Validator();
    Validator(const Validator &) = delete;
    Validator &operator=(const Validator &) = delete;

    int getStatus() const { return status; }
    int getReturnCode() const { return returnCode; }
    // NULL when the descriptor named no format.
    const char *getExecutableFormat() const;
    const char *getInterfaceType() const { return interfaceType.c_str(); }
    const XmlNode *getMatchedDescriptor() const { return matched; }

    // The options the descriptor suggests (a new list, NULL when none).
    UT_OptionList *suggestedOptions();
    // Sets the descriptor's environment variables in the launcher's own
    // environment and returns their new values (a new list, NULL when the
    // descriptor has none); with print, also lists them on standard error.
    UT_OptionList *extraEnvironment(bool print);
    // A new list (texts to free with freeArgumentList): the arguments after
    // every adjuster of the matched descriptors, in order.
    OVList *adjustArguments(const OVList &arguments);
    // A new list: the arguments without those the descriptor's options.profile
    // names as a prefix.
    OVList *complicatedArguments(const OVList &arguments);
    // Appends "<vendor> <version> (<vm vendor> <vm name> <vm version>)" of the
    // probed properties.
    void jvmInformation(OVString &text) const;

private:
    void runFirstProbe(bool propertiesProbe);
    void match(int pass);
    bool propertiesMatch(const XmlNode &descriptor);
    bool patternMatches(const char *value, const char *pattern) const;
    bool conditionsHold(const XmlNode &element);
    bool groupHolds(const XmlNode &group);
    void applyDescriptor(XmlNode &descriptor, int pass);
    void mergeBase(XmlNode &descriptor);
    const char *probed(const char *name) const;

    int functionCode;
    UserInput &input;
    OVString executableFormat;
    OVString orvaneDirectory;
    OVString javaPath;
    JvmInfo &catalogue;
    XmlNode *root;
    JvmTestResult *result;
    OVList adjusters; // JvmArgAdjuster *, owned
    int status;
    int returnCode;
    OVString interfaceType;
    XmlNode *matched;
};

// One validation for the driver: builds the Validator (any failure gives no
// result), logs the outcome, writes the validate-only report, and ends the
// launch when it was a validation only (with the return code, 14 without a
// result) or when there is no result (14). A replacement java gives its
// result back even then, so the driver tries the next candidate.
Validator *validateJvm(const char *javaPath, int functionCode, UserInput &input, JvmInfo &catalogue,
                       const char *orvaneDirectory);

#endif
