#ifndef JVMINFO_H
#define JVMINFO_H

// The JVM catalogue: jvminfo.xml, read with the launcher's XML reader,
// validated against jvminfo.dtd from the program's support directory, checked
// for its version (1.8) and its integrity value, and the list of JVM properties
// that a probe must report.

#include "ovlist.h"
#include "xmldocument.h"

class JvmInfo {
public:
    // Loads <program directory>/support/jvminfo.xml.
    explicit JvmInfo(const char *programDirectory);
    // Loads the file at path; the DTD still comes from the program directory.
    JvmInfo(const char *programDirectory, const char *path);
    ~JvmInfo();
    JvmInfo(const JvmInfo &) = delete;
    JvmInfo &operator=(const JvmInfo &) = delete;

    // The root's revision attribute (NULL without one).
    const char *getRevision() const;
    // Whether the stored integrity value matched the computed one.
    bool isIntact() const { return intact; }
    // The names of the JVM properties a probe must report (char *), each once,
    // in the order of first appearance.
    const OVList &getProbeProperties() const { return probeProperties; }
    // The catalogue element.
    XmlNode *getRoot() const { return document.getRoot(); }

private:
    // A file that cannot be read, parsed or validated, or of another version,
    // issues its message and throws InternalLauncherError. A failed integrity
    // check is a warning only.
    void load(const char *programDirectory, const char *path);
    void checkHash();
    void collectProbeProperties();
    void addProbeProperty(const char *name, const char *format);

    OVList probeProperties; // char *, owned
    XmlDocument document;
    bool intact;
};

#endif
