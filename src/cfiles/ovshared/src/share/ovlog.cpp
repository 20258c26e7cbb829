/*
 * Parses textual log settings into named categories and writes log entries to standard error or to
 * a configured file. Every change of settings made through the log, except clearing, ends in
 * configure, which opens the log file when its description has changed. The print functions at the
 * end accept a null log and lead to vprint, which writes one entry under the log's lock, counts
 * its bytes and, for a size-limited file, lets rotate wrap the writing position. The settings own
 * their category objects, since the map beneath them frees only its keys.
 */
#include "ovlog.h"

#include <ctype.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "ovprefixedprint.h"
#include "ovshared_alloc.h"
#include "ov_version.h"
#include "ovshared_messages.h"
#include "ut_general.h"
#include "ut_io.h"
#include "ut_logfile.h"

// ---------------------------------------------------------------------------
// OVLogSettings

OVLogSettings::OVLogSettings(const char *text, int defaultLvl, int unsetLvl)
    : defaultLevel(defaultLvl), unsetLevel(unsetLvl), entries(11, 0.75f)
{
    parse(text);
}

OVLogSettings::OVLogSettings(const OVLogSettings &other)
    : defaultLevel(other.defaultLevel), unsetLevel(other.unsetLevel), entries(11, 0.75f)
{
    merge(other);
}

OVLogSettings::~OVLogSettings()
{
    clear();
}

void OVLogSettings::add(OVLogCategory *category)
{
    // put returns the category that had this name before, so a later entry replaces an earlier one
    // and the old object is freed here.
    delete (OVLogCategory *)entries.put(category->getName().c_str(), category);
}

// Reads comma-separated entries of the form name(args):level, where args and level are optional.
// With a default level of 1, "ccm:2,logfile(a.txt)" gives ccm level 2 with empty arguments, and
// logfile level 1 with the arguments "a.txt". White space is skipped only in front of a name.
void OVLogSettings::parse(const char *text)
{
    if (text == nullptr)
        return;
    // A copy is needed because names and arguments are cut out in place by writing terminators.
    char *copy = ov_strdup(text);
    char *p = copy;
    while (*p != '\0') {
        while (isspace((unsigned char)*p))
            p++;
        if (*p == '\0')
            break;

        char *name = p;
        p += strcspn(p, "():,");
        // Saved before the terminator overwrites it; the rest of the loop decides by this
        // character.
        char stop = *p;
        *p = '\0';
        const char *args = "";

        if (stop == '(') {
            char *open = p + 1;
            char *q = open;
            // Counting depth keeps nested parentheses together: "logfile(name(x),size(2m))" yields
            // the argument text "name(x),size(2m)", which can be parsed again as settings.
            int depth = 1;
            for (; *q != '\0'; q++) {
                if (*q == '(')
                    depth++;
                else if (*q == ')' && --depth == 0)
                    break;
            }
            if (*q == '\0') {
                // The rest of the text becomes the argument text of this last entry.
                UT_Error(ovshared_messages, ovshared_unmatched_paren, name, open);
                add(new OVLogCategory(name, defaultLevel, open));
                break;
            }
            *q = '\0';
            args = open;
            p = q + 1;
            stop = *p;
        }

        int level = defaultLevel;
        if (stop == ':') {
            char *digits = p + 1;
            char *end = digits;
            long value = strtol(digits, &end, 10);
            // A colon without a number means level 0, not the default level.
            if (end == digits)
                value = 0;
            // All negative levels collapse to -1, and values too large for an int are capped.
            if (value < 0)
                level = -1;
            else if (value > INT_MAX)
                level = INT_MAX;
            else
                level = (int)value;
            p = end;
            stop = *p;
        }

        // Entries added before the malformed one stay in force; this one and the rest of the text
        // are dropped.
        if (stop != ',' && stop != '\0') {
            UT_Error(ovshared_messages, ovshared_invalid_log_str, text);
            break;
        }
        add(new OVLogCategory(name, level, args));
        if (stop == '\0')
            break;
        p++;
    }
    free(copy);
}

// Unlike add, hands the displaced category to the caller, whose unique_ptr frees it if it is
// ignored. The result is null when the name was new or null.
std::unique_ptr<OVLogCategory> OVLogSettings::set(const char *name, int level, const char *args)
{
    if (name == nullptr)
        return nullptr;
    OVLogCategory *category = new OVLogCategory(name, level, args);
    return std::unique_ptr<OVLogCategory>(
        (OVLogCategory *)entries.put(category->getName().c_str(), category));
}

void OVLogSettings::merge(const OVLogSettings &other)
{
    // Copies each category, so the two settings objects never share one; a name present in both
    // takes the other's level and arguments.
    for (int i = 0; i < other.entries.size(); i++)
        add(new OVLogCategory(*(const OVLogCategory *)other.entries.valueAt(i)));
}

void OVLogSettings::clear()
{
    // The categories must be deleted first, because clearing the map would lose the only pointers
    // to them.
    for (int i = 0; i < entries.size(); i++)
        delete (OVLogCategory *)entries.valueAt(i);
    entries.clear();
}

const OVLogCategory *OVLogSettings::getCategory(const char *name) const
{
    return (const OVLogCategory *)entries.get(name);
}

int OVLogSettings::getLevel(const char *name) const
{
    const OVLogCategory *category = getCategory(name);
    // A category that was never named gets the unset level, which is distinct from the default
    // level given to a name written without a number.
    return category != nullptr ? category->getLevel() : unsetLevel;
}

const char *OVLogSettings::getArgs(const char *name) const
{
    const OVLogCategory *category = getCategory(name);
    // The text belongs to the category and dies when that is replaced or cleared. Null means no
    // such category, while an entry without arguments gives an empty text.
    return category != nullptr ? category->getArgs().c_str() : nullptr;
}

void OVLogSettings::getNames(OVList &list) const
{
    // The list receives pointers into the categories' own names, so it must not outlive a change
    // to these settings.
    for (int i = 0; i < entries.size(); i++)
        list.add((void *)((const OVLogCategory *)entries.valueAt(i))->getName().c_str());
}

// ---------------------------------------------------------------------------
// OVLog

namespace {

const char end_of_file_marker[] = "\n\n*** END OF FILE: any following text is garbage ***\n\n";
const char start_marker[] = "\n\n*** START OF ROTATING LOG ***\n\n";
const char end_of_log_marker[] = "\n\n*** END OF LOG ***\n";

// "[%Y-%m-%dT%H:%M:%S] " of the local time into buffer; the length written.
size_t formatTimestamp(char (&buffer)[23])
{
    time_t now = time(nullptr);
    struct tm local;
    UT_localtime(&now, &local);
    // With a four-digit year the text takes 22 characters, which with the terminator fills the
    // 23-byte buffer exactly.
    return strftime(buffer, sizeof buffer, "[%Y-%m-%dT%H:%M:%S] ", &local);
}

// A size of the "logfile" setting: decimal, times 1024 for a "k" or "K" after
// the digits, times 1048576 for "m" or "M".
unsigned long parseSize(const char *text)
{
    char *end = nullptr;
    unsigned long value = strtoul(text, &end, 10);
    // "64k" gives 65536 and "2m" gives 2097152; whatever follows the suffix letter is ignored.
    if (*end == 'k' || *end == 'K')
        value *= 1024UL;
    else if (*end == 'm' || *end == 'M')
        value *= 1048576UL;
    return value;
}

} // namespace

OVLog::OVLog(const char *text, int defaultLevel, OVLock *lock) : settings(text, defaultLevel, 0)
{
    init(lock);
}

OVLog::OVLog(const OVLogSettings &other, OVLock *lock) : settings(other)
{
    init(lock);
}

void OVLog::init(OVLock *lock)
{
    enabled = true;
    timestamp = false;
    ownsFile = false;
    stream = stderr;
    lastLogfile = nullptr;
    position = 0;
    sizeLimit = 0;
    rotationStart = 0;
    logLock = lock != nullptr ? lock : OVNullLock::shared();
    // Comes last, since it may open a file and so relies on the stream, ownership and lock set
    // above.
    configure();
}

OVLog::~OVLog()
{
    // Standard error, the initial stream, is not owned and stays open.
    if (ownsFile && stream != nullptr)
        fclose(stream);
    free(lastLogfile);
}

void OVLog::addSettings(const char *text)
{
    settings.parse(text);
    configure();
}

void OVLog::addSettings(const OVLogSettings &other)
{
    settings.merge(other);
    configure();
}

void OVLog::setCategory(const char *name, int level, const char *args)
{
    settings.set(name, level, args);
    configure();
}

void OVLog::clearSettings()
{
    // Does not run configure, so an open log file stays in use.
    settings.clear();
}

void OVLog::setEnabled(bool flag)
{
    OVLockGuard<OVLog> hold(*this);
    enabled = flag;
}

bool OVLog::isEnabled()
{
    OVLockGuard<OVLog> hold(*this);
    return enabled;
}

void OVLog::configure()
{
    const char *logfile = settings.getArgs("logfile");
    // The description is compared with the last one tried, so an unrelated settings change does
    // not reopen, or truncate again, the current file.
    if (logfile != nullptr && *logfile != '\0' &&
        (lastLogfile == nullptr || strcmp(lastLogfile, logfile) != 0)) {
        // Recorded before the file is opened, so a path that failed is not tried again until the
        // description changes.
        free(lastLogfile);
        lastLogfile = ov_strdup(logfile);

        const char *mode = "a";
        bool truncate = false;
        unsigned long limit = 0;
        unsigned long start = 0;
        OVString path;
        // A description with any of these characters is itself parsed as settings, otherwise it is
        // a plain path. Default level 1 and unset level 0 make a bare "truncate" read as 1 and a
        // missing one as 0.
        if (strpbrk(logfile, "(),") != nullptr) {
            OVLogSettings file(logfile, 1, 0);
            if (file.getLevel("timestamp") != 0)
                timestamp = true; // never turned off again
            truncate = file.getLevel("truncate") != 0;
            path = file.getArgs("name");
            const char *size = file.getArgs("size");
            if (size != nullptr && *size != '\0')
                limit = parseSize(size);
            if (limit != 0) {
                // Rotation has to overwrite earlier parts of the file, and append mode would put
                // every write at the end.
                mode = "r+";
                const char *from = file.getArgs("start");
                if (from != nullptr && *from != '\0') {
                    unsigned long value = parseSize(from);
                    // A start at or past the limit is ignored and leaves 0. The second bound keeps
                    // the value within a 32-bit long, the type fseek takes.
                    if (value < limit && value < 0x7FFFFFFFUL)
                        start = value;
                }
            }
        } else {
            path = logfile;
        }
        // The rotation belongs to the file it was given with: it changes only
        // when that file is opened.
        if (path.length() > 0)
            openFile(path.c_str(), mode, truncate, limit, start);
    }
    const OVLogCategory *unset = settings.getCategory("unset");
    if (unset != nullptr)
        settings.setUnsetLevel(unset->getLevel());
}

bool OVLog::openFile(const char *path, const char *mode, bool truncate, unsigned long limit,
                     unsigned long start)
{
    // Opened before the old stream is given up, so a failure leaves logging where it was.
    FILE *opened = UT_OpenLogFile(path, mode, truncate ? 1 : 0);
    if (opened == nullptr) {
        UT_Error(ovshared_messages, ovshared_cannot_open_log, path);
        return false;
    }
    long at = ftell(opened);
    // Keeps another thread from writing to the stream while it is closed and replaced.
    OVLockGuard<OVLog> hold(*this);
    if (ownsFile && stream != nullptr)
        fclose(stream);
    stream = opened;
    ownsFile = true;
    // ftell returns -1 on failure, which counts as position 0.
    position = at > 0 ? (unsigned long)at : 0;
    sizeLimit = limit;
    rotationStart = start;
    return true;
}

void OVLog::writeTimestamp()
{
    char buffer[23];
    size_t n = formatTimestamp(buffer);
    fwrite(buffer, 1, n, stream);
}

void OVLog::vprint(bool withTimestamp, const char *format, va_list args)
{
    vprint(withTimestamp, "", format, args);
}

void OVLog::vprint(bool withTimestamp, const char *prefix, const char *format, va_list args)
{
    OVLockGuard<OVLog> hold(*this);
    if (!enabled)
        return;
    // The time stamp, the prefix and the text leave in one write, so that a
    // console message another thread writes to the same stream (standard error,
    // before a log file is opened) cannot split the entry.
    char stamp[23] = "";
    if (withTimestamp)
        formatTimestamp(stamp);
    char head[128];
    // At most 127 characters fit; after a 22-character stamp a prefix is cut beyond 105.
    snprintf(head, sizeof head, "%s%s", stamp, prefix);
    va_list copy;
    // The formatting consumes the copy, so the caller's argument list is left as it was.
    va_copy(copy, args);
    int written = OV_vfprintPrefixed(stream, head, format, copy);
    va_end(copy);
    // A failed write returns a negative number and must not move the position back.
    if (written > 0)
        position += (unsigned long)written;
    if (sizeLimit != 0)
        rotate();
    fflush(stream);
}

// Keeps a size-limited file within its limit: past the limit the end of the
// longest run is marked and writing goes back to the rotation start, and after
// every entry "END OF LOG" marks where the newest entry ends (the next entry
// overwrites it).
void OVLog::rotate()
{
    // Checked after the entry is written, so the entry that crosses the limit stays whole and the
    // file can exceed the limit by part of it plus the markers. With a limit of 2048 and a start
    // of 1024, reaching 2100 sends the next entry back to 1024, and the first 1024 bytes are
    // preserved.
    if (position > sizeLimit) {
        fputs(end_of_file_marker, stream);
        fflush(stream);
        fseek(stream, (long)rotationStart, SEEK_SET);
        if (rotationStart != 0)
            fputs(start_marker, stream);
        position = rotationStart;
    }
    fflush(stream);
    fpos_t at;
    // The end marker is written only if the position could be saved, since without returning to it
    // the next entry would land after the marker.
    if (fgetpos(stream, &at) == 0) {
        fputs(end_of_log_marker, stream);
        fflush(stream);
        fsetpos(stream, &at);
    }
}

// ---------------------------------------------------------------------------
// Plain entry points

void OVLog_vprintIf(OVLog *log, const char *category, int threshold, const char *format,
                    va_list args)
{
    // The cast turns level -1 into the largest unsigned value.
    if (log != nullptr)
        OVLog_vprintIfLevel(log, (unsigned int)log->getLevel(category), threshold, format, args);
}

void OVLog_printIf(OVLog *log, const char *category, int threshold, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    OVLog_vprintIf(log, category, threshold, format, args);
    va_end(args);
}

void OVLog_printIfSafe(OVLog *log, const char *category, int threshold, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    OVLog_vprintIf(log, category, threshold, format, args);
    va_end(args);
}

void OVLog_printPlain(OVLog *log, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    OVLog_vprintPlain(log, format, args);
    va_end(args);
}

void OVLog_vprintPlain(OVLog *log, const char *format, va_list args)
{
    // Leaves out the time stamp even when the log has stamps turned on.
    if (log != nullptr)
        log->vprint(false, format, args);
}

void OVLog_printSafe(OVLog *log, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    OVLog_vprintSafe(log, format, args);
    va_end(args);
}

void OVLog_vprintSafe(OVLog *log, const char *format, va_list args)
{
    // Adds a time stamp only if the log's settings have asked for one.
    if (log != nullptr)
        log->vprint(log->getTimestamp(), format, args);
}

void OVLog_printVersion(OVLog *log, const char *component)
{
    // As an unsigned value, level -1 counts as above 1 and so prints the revision lines too; level
    // 0 prints nothing.
    unsigned int version = static_cast<unsigned int>(OVLog_getLevelSafe(log, "version"));
    if (version == 0)
        return;
    OVLog_printSafe(log, "version: %s: %s %s %s\n", component, OV_VERSION, OV_BUILD_NAME,
                    OV_BUILD_KIND);
    if (version > 1) {
        OVLog_printSafe(log, "version: %s: %s\n", component, OV_VERSION_REVISION);
        OVLog_printSafe(log, "version: %s: %s\n", component, OV_UTIL_REVISION);
    }
}

// Does nothing for a null log. A holder must pass the same log to OVLog_unlockSafe to release it.
void OVLog_lockSafe(OVLog *log)
{
    if (log != nullptr)
        log->lock();
}

void OVLog_unlockSafe(OVLog *log)
{
    if (log != nullptr)
        log->unlock();
}

int OVLog_getLevelSafe(OVLog *log, const char *category)
{
    // A null log reads as level 0, so callers need no check of their own.
    return log != nullptr ? log->getLevel(category) : 0;
}

const char *OVLog_getArgsSafe(OVLog *log, const char *category)
{
    return log != nullptr ? log->getArgs(category) : nullptr;
}
