#ifndef JVMARGADJUSTER_H
#define JVMARGADJUSTER_H

// Rewrites a list of JVM arguments by three lists of entries: removals, then
// prepends, then appends. An entry is a plain argument (a regular expression
// for a removal) or one of the directive texts below, compared exactly. The
// log category "argadjuster" traces every step.
//
// An option that takes its value as the next argument (jvmoptions.h) and its
// value are one unit: they are removed together, a duplicate is a repeat of
// both, and the value is never examined as an argument of its own.

#include "ovlist.h"
#include "ovstring.h"

// Removal directives.
inline constexpr const char JVM_ADJUST_REMOVE_CLASSPATH[] = "remove the classpath";
inline constexpr const char JVM_ADJUST_REMOVE_USER_APP[] = "remove the user app";
inline constexpr const char JVM_ADJUST_REMOVE_PROPERTIES[] = "remove all properties";
inline constexpr const char JVM_ADJUST_REMOVE_DUPLICATES[] = "remove any duplicate args";
inline constexpr const char JVM_ADJUST_REMOVE_PREFIX[] = "remove all that start with next in list";
// Prepend and append directives: the next entry, with a prefix, becomes one
// argument.
inline constexpr const char JVM_ADJUST_BOOTCLASSPATH[] = "next item gets -Xbootclasspath/a:";
inline constexpr const char JVM_ADJUST_XRUN[] = "next item gets '-Xrun'ified";
inline constexpr const char JVM_ADJUST_AGENTPATH[] = "next item gets '-agentpath'ified";
inline constexpr const char JVM_ADJUST_AGENTLIB[] = "next item gets '-agentlib'ified";

class JvmArgAdjuster {
public:
    explicit JvmArgAdjuster(const char *name);
    ~JvmArgAdjuster();
    JvmArgAdjuster(const JvmArgAdjuster &) = delete;
    JvmArgAdjuster &operator=(const JvmArgAdjuster &) = delete;

    void addRemoval(const char *entry);
    void addPrepend(const char *entry);
    void addAppend(const char *entry);

    // A new list of new texts (UT_strAlloc; free them with freeArgumentList);
    // the arguments (texts) are not changed. A removal pattern that does not
    // compile issues launcher_bad_re and throws InternalLauncherError.
    OVList *adjust(const OVList &arguments) const;

    const char *getName() const { return name.c_str(); }

private:
    void addEntry(OVList &entries, const char *entry, const char *format);
    void removeEntries(OVList &arguments) const;
    void prependEntries(OVList &arguments) const;
    void appendEntries(OVList &arguments) const;
    void trace(const OVList &arguments, const char *entry) const;

    OVList removals; // char *, owned
    OVList prepends;
    OVList appends;
    OVString name;
};

// Frees every text of the list, then the list.
void freeArgumentList(OVList *arguments);

#endif
