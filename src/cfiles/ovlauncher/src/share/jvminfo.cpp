// The JVM catalogue: loading, validation, version, integrity and the probe
// property list.

#include "jvminfo.h"

#include <string.h>

#include <charconv>

#include "dtddocument.h"
#include "jvminfohash.h"
#include "launcherexceptions.h"
#include "launcherlog.h"
#include "launchermessages.h"
#include "ovexception.h"
#include "ovlog.h"
#include "ut_memory.h"

namespace {

// The one catalogue version this launcher reads.
const double supportedVersion = 1.8;

OVString supportFile(const char *programDirectory, const char *name)
{
    // The directory is expected without a trailing slash: "/opt/app" and "jvminfo.xml" give
    // "/opt/app/support/jvminfo.xml".
    OVString path(programDirectory);
    path += "/support/";
    path += name;
    return path;
}

// The text read as a decimal number the way strtod reads it (leading white
// space, a sign, the longest number that fits), but always with '.' as the
// decimal point, whatever the locale. NULL or no number: false.
bool readDecimal(const char *text, double &value)
{
    if (text == nullptr)
        return false;
    // The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage
    // return.
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        text++;
    // std::from_chars accepts a leading minus but no plus, so the plus is stepped over by hand.
    if (*text == '+')
        text++;
    const char *end = text + strlen(text);
    // Text after the number is ignored: "1.8beta" reads as 1.8. When no number is found, value
    // keeps what it held.
    std::from_chars_result read = std::from_chars(text, end, value, std::chars_format::general);
    return read.ec == std::errc();
}

// Runs a step of the load: an OVException issues the row with its message,
// anything else the row for an unknown error; either way the load fails.
template <typename Step>
void failingWith(int row, Step step)
{
    // Callers give each step its own row, so the message tells which one failed, while they see a
    // single exception type in every case.
    try {
        step();
    } catch (const OVException &e) {
        launcherError(row, e.getMessage());
        throw InternalLauncherError();
    } catch (...) {
        launcherError(launcher_jvminfo_parse_unknown_exception);
        throw InternalLauncherError();
    }
}

} // namespace

JvmInfo::JvmInfo(const char *programDirectory) : intact(false)
{
    // This string has to outlive the call to load, which gets only a pointer into it.
    OVString path = supportFile(programDirectory, "jvminfo.xml");
    load(programDirectory, path.c_str());
}

JvmInfo::JvmInfo(const char *programDirectory, const char *path) : intact(false)
{
    // Only the catalogue comes from the given path; the DTD is still taken from the support
    // directory of the program.
    load(programDirectory, path);
}

JvmInfo::~JvmInfo()
{
    // The names are copies made by addProbeProperty and belong to this object.
    for (int i = 0; i < probeProperties.size(); i++)
        UT_FREE(probeProperties.get(i));
}

const char *JvmInfo::getRevision() const
{
    XmlNode *root = getRoot();
    return root != nullptr ? root->getAttribute("revision") : nullptr;
}

void JvmInfo::load(const char *programDirectory, const char *path)
{
    // The catalogue is validated against the program's own DTD, not the one
    // its document type line names.
    document.setUseDocumentType(false);
    // The order matters: validation needs the parsed document, and the later steps read the root
    // of a validated one. Parsing, validation and the version check end the load by throwing; a
    // wrong hash only warns.
    failingWith(launcher_jvminfo_parse_exception, [&] { document.load(path); });
    failingWith(launcher_jvminfo_validate_exception, [&] {
        OVString dtdPath = supportFile(programDirectory, "jvminfo.dtd");
        DtdDocument dtd(dtdPath.c_str(), "jvminfo");
        dtd.validate(document);
    });

    // The attribute may be missing: readDecimal refuses null, and the error then shows an empty
    // version.
    const char *version = getRoot()->getAttribute("version");
    double number = 0;
    // Exact comparison works because equal decimal texts are rounded to the same double: "1.8" and
    // "1.80" pass, "1.9" does not.
    if (!readDecimal(version, number) || number != supportedVersion) {
        launcherError(launcher_bad_jvminfo_version, version != nullptr ? version : "");
        throw InternalLauncherError();
    }
    OVLog_printIf(launcherLog(), "version", 1, "version: jvminfo.xml: %s\n", getRevision());

    checkHash();
    collectProbeProperties();
}

void JvmInfo::checkHash()
{
    OVString canonical;
    OVString stored;
    // One walk from the root supplies both sides: the text to compute the check value from and the
    // value the catalogue states for itself.
    jvmInfoCanonicalText(getRoot(), canonical, stored);
    OVString expected = jvmInfoCheckText(jvmInfoCheckValue(canonical));
    OVLog_printIf(launcherLog(), "launcher", 2, "launcher: Expecting JvmInfo hash:  %s\n",
                  expected.c_str());
    OVLog_printIf(launcherLog(), "launcher", 1, "launcher: Found JvmInfo hash: %s\n",
                  stored.c_str());
    // A catalogue without a stored value counts as modified. The outcome is kept in intact and the
    // load goes on after the warning.
    intact = stored.length() > 0 && stored == expected;
    if (!intact)
        launcherWarning(launcher_jvminfo_modified);
}

void JvmInfo::addProbeProperty(const char *name, const char *format)
{
    if (name == nullptr)
        return;
    // A name is listed once however many descriptors mention it, and it is logged with the format
    // of its first appearance.
    for (int i = 0; i < probeProperties.size(); i++)
        if (strcmp(static_cast<const char *>(probeProperties.get(i)), name) == 0)
            return;
    // The copy makes the list independent of the attribute text in the document.
    probeProperties.add(UT_STRALLOC(name));
    OVLog_printIf(launcherLog(), "launcher", 1, format, name);
}

void JvmInfo::collectProbeProperties()
{
    OVLog_printIf(launcherLog(), "launcher", 1,
                  "launcher: Creating property list for Java VM probing...\n");
    static const char *const descriptorKinds[] = {"jvm.supportable", "jvm.info"};
    // The elements whose condition groups may name probed properties.
    static const char *const conditioned[] = {"jvm.retry", "jvm.variable.env",
                                              "jvm.variable.orvane"};
    try {
        // All descriptors of the first kind are handled before those of the second, which fixes
        // the order of the list.
        for (const char *kind : descriptorKinds) {
            for (XmlNode *descriptor = getRoot()->findChild(kind); descriptor != nullptr;
                 descriptor = descriptor->findNextSibling(kind)) {
                for (XmlNode *property = descriptor->findChild("jvm.property"); property != nullptr;
                     property = property->findNextSibling("jvm.property"))
                    addProbeProperty(property->getAttribute("name"),
                                     "launcher: \tAdded JvmTest property '%s'\n");
                // Conditions are looked for at one depth only: descriptor, conditioned element,
                // any child of it as the group, then the condition itself. One nested deeper is
                // not collected.
                for (const char *element : conditioned)
                    for (XmlNode *entry = descriptor->findChild(element); entry != nullptr;
                         entry = entry->findNextSibling(element))
                        for (XmlNode *group = entry->getFirstChild(); group != nullptr;
                             group = group->getNext())
                            for (XmlNode *condition = group->findChild("condition.vm.property");
                                 condition != nullptr;
                                 condition = condition->findNextSibling("condition.vm.property"))
                                addProbeProperty(
                                    condition->getAttribute("name"),
                                    "launcher: \tAdded conditional VM property '%s'\n");
            }
        }
    } catch (const OVException &e) {
        // Unlike the earlier steps, a failure here is reported without being thrown again: the
        // names gathered so far stay and construction completes.
        launcherError(launcher_jvminfo_exception, e.getMessage());
    } catch (...) {
        launcherError(launcher_unknown_jvminfo_exception);
    }
}
