// The JVM argument adjuster.

#include "jvmargadjuster.h"

#include <regex.h>
#include <string.h>

#include "jvmoptions.h"
#include "launcherexceptions.h"
#include "launcherlog.h"
#include "launchermessages.h"
#include "ovlog.h"
#include "ut_memory.h"

namespace {

const char category[] = "argadjuster";

const char *textAt(const OVList &list, int i)
{
    return static_cast<const char *>(list.get(i));
}

void logArguments(const OVList &arguments, int threshold)
{
    for (int i = 0; i < arguments.size(); i++)
        OVLog_printIf(launcherLog(), category, threshold, "argadjuster:    arg[%i]=%s\n", i,
                      textAt(arguments, i));
}

// The prefix that a prepend or append directive puts in front of the next
// entry; NULL for a plain entry.
const char *directivePrefix(const char *entry)
{
    // Directives are matched whole and with case; an entry that merely starts like one is a plain
    // entry.
    if (strcmp(entry, JVM_ADJUST_BOOTCLASSPATH) == 0)
        return "-Xbootclasspath/a:";
    if (strcmp(entry, JVM_ADJUST_XRUN) == 0)
        return "-Xrun";
    if (strcmp(entry, JVM_ADJUST_AGENTPATH) == 0)
        return "-agentpath:";
    if (strcmp(entry, JVM_ADJUST_AGENTLIB) == 0)
        return "-agentlib:";
    return nullptr;
}

char *joined(const char *prefix, const char *text)
{
    // The result is allocated with UT_STRALLOC like the other arguments, because the argument
    // lists release their texts with UT_FREE.
    OVString whole(prefix);
    whole += text;
    return UT_STRALLOC(whole.c_str());
}

// The number of arguments of the unit at i: an option with its value in the
// next argument is two, anything else one.
int unitLength(const OVList &arguments, int i)
{
    // An option that lacks its value at the end of the list counts as one, so callers can step or
    // compare by this length without leaving the list.
    if (i + 1 < arguments.size() &&
        jvmArgumentKind(textAt(arguments, i)) == JVM_ARGUMENT_WITH_VALUE)
        return 2;
    return 1;
}

bool sameUnit(const OVList &arguments, int a, int b)
{
    // Comparing the lengths first keeps the loop below within both units.
    int length = unitLength(arguments, a);
    if (length != unitLength(arguments, b))
        return false;
    for (int k = 0; k < length; k++)
        if (strcmp(textAt(arguments, a + k), textAt(arguments, b + k)) != 0)
            return false;
    return true;
}

void removeArguments(OVList &arguments, int from, int count)
{
    // The index stays the same because later arguments move down after each removal. The size test
    // stops the loop early: from 2 with count 2 in a list of three removes one argument.
    for (int k = 0; k < count && from < arguments.size(); k++)
        UT_FREE(arguments.remove(from));
}

// Removes every unit whose first argument passes the test.
template <typename Test>
void removeUnits(OVList &arguments, Test test)
{
    int i = 0;
    while (i < arguments.size()) {
        // The length must be taken before the removal, while the option and its value are still in
        // place.
        int length = unitLength(arguments, i);
        // Only the first argument of a unit is tested: a value goes together with its option, and
        // a match on the value alone removes nothing.
        if (test(textAt(arguments, i)))
            removeArguments(arguments, i, length);
        else
            i += length;
    }
}

void removeClassPath(OVList &arguments)
{
    // Every pair goes: the argument moved into the freed place is examined too.
    removeUnits(arguments, [](const char *argument) { return isJvmClassPathOption(argument); });
}

void removeUserApplication(OVList &arguments)
{
    int i = 0;
    while (i < arguments.size()) {
        // Take an option, "-jar" and two application arguments. The option is passed, "-jar" is
        // removed at index 1, the first application argument moves to index 1, and everything from
        // there on is removed, leaving the option.
        switch (jvmArgumentKind(textAt(arguments, i))) {
        // The value is stepped over with its option; examined by itself it could pass for the
        // start of the application and cut off the rest of the list.
        case JVM_ARGUMENT_WITH_VALUE: i += unitLength(arguments, i); break;
        case JVM_ARGUMENT_OPTION: i++; break;
        case JVM_ARGUMENT_MAIN:
            // "-jar" (or "-m") goes; the argument that moves up is examined.
            removeArguments(arguments, i, 1);
            break;
        case JVM_ARGUMENT_MAIN_INLINE:
        case JVM_ARGUMENT_APPLICATION: removeArguments(arguments, i, arguments.size() - i); return;
        }
    }
}

void removeDuplicates(OVList &arguments)
{
    // The first occurrence stays and later ones go, so A B A C becomes A B C. Whole units are
    // compared: the same option with two different values is kept twice.
    for (int i = 0; i < arguments.size(); i += unitLength(arguments, i)) {
        int j = i + unitLength(arguments, i);
        while (j < arguments.size()) {
            int length = unitLength(arguments, j);
            if (sameUnit(arguments, i, j))
                removeArguments(arguments, j, length);
            else
                j += length;
        }
    }
}

void removeMatching(OVList &arguments, const char *pattern)
{
    regex_t compiled;
    // Patterns ignore case and match anywhere in the argument unless they are anchored. When
    // compilation fails there is nothing to release, and the exception makes adjust() discard its
    // result.
    if (regcomp(&compiled, pattern, REG_EXTENDED | REG_ICASE | REG_NOSUB) != 0) {
        launcherError(launcher_bad_re, pattern);
        throw InternalLauncherError();
    }
    removeUnits(arguments, [&compiled](const char *argument) {
        return regexec(&compiled, argument, 0, nullptr, 0) == 0;
    });
    // The pattern can be released here because the test that refers to it is used only during the
    // call above.
    regfree(&compiled);
}

// An empty prefix or pattern would remove every argument: a catalogue entry
// that was left empty is skipped instead.
bool skipEmpty(const char *name, const char *entry, const char *what)
{
    // True means that the caller must leave the entry out.
    if (entry[0] != '\0')
        return false;
    OVLog_printIf(launcherLog(), "launcher", 1,
                  "launcher: Warning: argument adjuster '%s' ignores an empty %s.\n", name, what);
    return true;
}

void freeEntries(OVList &entries)
{
    // The texts are freed before the list is cleared, as the list has the only pointers to them.
    for (int i = 0; i < entries.size(); i++)
        UT_FREE(entries.get(i));
    entries.clear();
}

} // namespace

JvmArgAdjuster::JvmArgAdjuster(const char *name) : name(name)
{
    OVLog_printIf(launcherLog(), category, 1, "argadjuster: '%s' created.\n", getName());
}

JvmArgAdjuster::~JvmArgAdjuster()
{
    freeEntries(removals);
    freeEntries(prepends);
    freeEntries(appends);
    OVLog_printIf(launcherLog(), category, 3, "argadjuster: '%s' deleted.\n", getName());
}

void JvmArgAdjuster::addRemoval(const char *entry)
{
    addEntry(removals, entry, "argadjuster: '%s' will remove '%s'.\n");
}

void JvmArgAdjuster::addPrepend(const char *entry)
{
    addEntry(prepends, entry, "argadjuster: '%s' will prepend '%s'.\n");
}

void JvmArgAdjuster::addAppend(const char *entry)
{
    addEntry(appends, entry, "argadjuster: '%s' will append '%s'.\n");
}

void JvmArgAdjuster::addEntry(OVList &entries, const char *entry, const char *format)
{
    // A missing entry is ignored, so the lists hold no null and can be passed to strcmp without a
    // check.
    if (entry == nullptr)
        return;
    // The adjuster keeps its own copy, which its destructor frees. The format must take two
    // strings, the adjuster's name and then the entry.
    entries.add(UT_STRALLOC(entry));
    OVLog_printIf(launcherLog(), category, 2, format, getName(), entry);
}

OVList *JvmArgAdjuster::adjust(const OVList &arguments) const
{
    // The given list is not changed. The result is a new list that belongs to the caller and is
    // released with freeArgumentList.
    OVLog_printIf(launcherLog(), category, 1, "argadjuster: '%s' expecting to adjust:\n",
                  getName());
    logArguments(arguments, 1);
    OVList *result = new OVList();
    try {
        // Every text is duplicated because the steps below free the arguments they remove.
        for (int i = 0; i < arguments.size(); i++)
            result->add(UT_STRALLOC(textAt(arguments, i)));
        // Removal has to come first: run later, its patterns could also take out the arguments
        // that this adjuster adds.
        removeEntries(*result);
        prependEntries(*result);
        appendEntries(*result);
    } catch (...) {
        // A removal pattern that does not compile throws from within the steps; the half-adjusted
        // copy is freed before the exception goes on.
        freeArgumentList(result);
        throw;
    }
    if (OVLog_getLevelSafe(launcherLog(), category) != 0) {
        OVLog_printIf(launcherLog(), category, 1, "argadjuster: '%s' finished adjusting:\n",
                      getName());
        logArguments(*result, 1);
    }
    return result;
}

void JvmArgAdjuster::removeEntries(OVList &arguments) const
{
    // Entries work in the order they were added, each on what the previous ones left. The keywords
    // are compared first, and any other text is taken as a regular expression.
    for (int i = 0; i < removals.size(); i++) {
        const char *entry = textAt(removals, i);
        OVLog_printIf(launcherLog(), category, 2, "argadjuster: '%s' removing '%s' from list.\n",
                      getName(), entry);
        if (strcmp(entry, JVM_ADJUST_REMOVE_CLASSPATH) == 0) {
            removeClassPath(arguments);
        } else if (strcmp(entry, JVM_ADJUST_REMOVE_USER_APP) == 0) {
            removeUserApplication(arguments);
        } else if (strcmp(entry, JVM_ADJUST_REMOVE_PROPERTIES) == 0) {
            removeUnits(arguments,
                        [](const char *argument) { return strncmp(argument, "-D", 2) == 0; });
        } else if (strcmp(entry, JVM_ADJUST_REMOVE_DUPLICATES) == 0) {
            removeDuplicates(arguments);
        } else if (strcmp(entry, JVM_ADJUST_REMOVE_PREFIX) == 0) {
            // The next entry is the prefix, not an entry of its own.
            if (i + 1 < removals.size()) {
                // Advancing i consumes the prefix, which would otherwise be run as a pattern in
                // the next round. The entry variable still holds the directive, so the trace names
                // that. A directive at the end of the list does nothing.
                const char *prefix = textAt(removals, ++i);
                size_t length = strlen(prefix);
                if (!skipEmpty(getName(), prefix, "prefix"))
                    removeUnits(arguments, [prefix, length](const char *argument) {
                        return strncmp(argument, prefix, length) == 0;
                    });
            }
        } else if (!skipEmpty(getName(), entry, "removal pattern")) {
            removeMatching(arguments, entry);
        }
        trace(arguments, entry);
    }
}

void JvmArgAdjuster::prependEntries(OVList &arguments) const
{
    // Prepended arguments stand in front of the existing ones, in their own
    // order.
    int at = 0;
    // With A and B to prepend to X, A goes in at 0 and B at 1, giving A B X; inserting each at 0
    // would reverse them.
    for (int i = 0; i < prepends.size(); i++) {
        const char *entry = textAt(prepends, i);
        OVLog_printIf(launcherLog(), category, 2,
                      "argadjuster: '%s' prepending '%s' to the list.\n", getName(), entry);
        // A directive uses up the following entry and both become one argument, so the insert
        // position moves by one. Without a following entry nothing is inserted.
        if (const char *prefix = directivePrefix(entry)) {
            if (i + 1 < prepends.size())
                arguments.insert(at++, joined(prefix, textAt(prepends, ++i)));
        } else {
            arguments.insert(at++, UT_STRALLOC(entry));
        }
        trace(arguments, entry);
    }
}

void JvmArgAdjuster::appendEntries(OVList &arguments) const
{
    // What follows "-jar" (or "-m") is the application: the option goes back
    // to the very end after the appends.
    char *application = nullptr;
    // Only an application option in last place is held back: "-Xmx1g -jar" with "-Dx=1" appended
    // becomes "-Xmx1g -Dx=1 -jar". For an empty list, last is -1 and the list is not read.
    int last = arguments.size() - 1;
    if (last >= 0 && isJvmApplicationOption(textAt(arguments, last)))
        application = static_cast<char *>(arguments.remove(last));
    for (int i = 0; i < appends.size(); i++) {
        const char *entry = textAt(appends, i);
        OVLog_printIf(launcherLog(), category, 2, "argadjuster:'%s' appending '%s' to the list.\n",
                      getName(), entry);
        if (const char *prefix = directivePrefix(entry)) {
            if (i + 1 < appends.size())
                arguments.add(joined(prefix, textAt(appends, ++i)));
        } else {
            arguments.add(UT_STRALLOC(entry));
        }
        trace(arguments, entry);
    }
    // The pointer taken out above is put back without a copy, so the list owns the text again.
    if (application != nullptr)
        arguments.add(application);
}

void JvmArgAdjuster::trace(const OVList &arguments, const char *entry) const
{
    OVLog_printIf(launcherLog(), category, 3,
                  "argadjuster: '%s' done for pattern '%s' -- results:\n", getName(), entry);
    logArguments(arguments, 3);
}

void freeArgumentList(OVList *arguments)
{
    if (arguments == nullptr)
        return;
    // The texts must come from the UT allocator, as those of adjust() do. They are freed while the
    // list can still be read.
    for (int i = 0; i < arguments->size(); i++)
        UT_FREE(arguments->get(i));
    delete arguments;
}
