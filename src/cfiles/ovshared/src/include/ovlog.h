#ifndef OVLOG_H
#define OVLOG_H

// The process log: categories with levels and argument texts parsed from a
// log-setting text, written to standard error or to a log file with optional
// time stamps, truncation and size-limited rotation.
//
// The log-setting language: entries separated by ",", each
//     name[(argument text)][:level]
// The name runs to the first "(", ")", ":" or ","; the argument text runs to the
// matching ")" (nested parentheses counted) and is kept verbatim; a missing level
// is the default level, a negative one is stored as -1, which passes every
// threshold (levels and thresholds compare as unsigned numbers). The entry
// "logfile" directs the log to a file: either its argument text is the path, or
// (when it holds "(", ")" or ",") it is itself a setting with the entries
// timestamp, truncate, name(<path>), size(<n>[k|m]) and start(<n>[k|m]).
// The entry "unset" gives the level of every category without an entry.

#include <stdarg.h>
#include <stdio.h>

#include <memory>

#include "hashmap.h"
#include "ovlist.h"
#include "ovlock.h"
#include "ovstring.h"

// The built-in setting that applies when neither ORVANE_DEBUG nor -ov_debug gives
// one: a time-stamped log file per component and user in the temporary
// directory, truncated at start and rotating between 32 KB and 128 KB.
inline constexpr const char OVLOG_BUILTIN_SETTING[] =
    "logfile(timestamp,truncate,name(%torvane-%c-%u.log),start(32k),size(128k)),"
    "cm(logfile(%torvane-cm-%u.log)),launcher,ovsyscon,exec,usecase,trigger,"
    "jvmpi(event(gc,jvm,heap,thread,monitor_dump):2,func(CreateSystemThread)),"
    "jvmti(event(vm_start,vm_init,vm_death,garbage,thread):2,func(RunAgentThread,Iterate)),"
    "ovapi(event(ctrl,trigger):2,func(none)),error,version,init:2,snapshot,log";

// The built-in setting applied (under the user's settings) when the category
// "support" is on: the same, but the file names carry the process id and the
// log does not rotate.
inline constexpr const char OVLOG_BUILTIN_SUPPORT_SETTING[] =
    "logfile(timestamp,truncate,name(%torvane-%c-%u-%p.log)),"
    "cm(logfile(%torvane-cm-%u-%p.log)),launcher,ovsyscon,exec,usecase,trigger,"
    "jvmpi(event(gc,jvm,heap,thread,monitor_dump):2,func(CreateSystemThread)),"
    "jvmti(event(vm_start,vm_init,vm_death,garbage,thread):2,func(RunAgentThread,Iterate)),"
    "ovapi(event(ctrl,trigger):2,func(none)),error,version,init:2,snapshot,log";

// One entry of a setting.
class OVLogCategory {
public:
    OVLogCategory(const char *name, int level, const char *args)
        : name(name), level(level), args(args)
    {}

    const OVString &getName() const { return name; }
    int getLevel() const { return level; }
    // "" when the entry had no parentheses.
    const OVString &getArgs() const { return args; }

private:
    OVString name;
    int level;
    OVString args;
};

// A set of entries keyed by exact name (case matters); owns its entries.
class OVLogSettings {
public:
    // Parses text (NULL: no entries). Entries without a level get defaultLevel;
    // names without an entry answer unsetLevel.
    OVLogSettings(const char *text, int defaultLevel, int unsetLevel);
    OVLogSettings(const OVLogSettings &other);
    OVLogSettings &operator=(const OVLogSettings &) = delete;
    ~OVLogSettings();

    // Adds the entries of text, replacing same-named ones. A parse error is a
    // console message; the entries before it stay.
    void parse(const char *text);
    // Adds or replaces one entry (NULL args counts as ""); returns the replaced
    // entry, which the caller then owns, or an empty pointer.
    std::unique_ptr<OVLogCategory> set(const char *name, int level, const char *args);
    // Adds a copy of every entry of other.
    void merge(const OVLogSettings &other);
    void clear();

    // The entry's level, else the unset level.
    int getLevel(const char *name) const;
    // The entry's argument text ("" without parentheses), NULL without an entry.
    const char *getArgs(const char *name) const;
    // Appends every entry name (const char *, valid while the entry lives).
    void getNames(OVList &list) const;
    // The entry, NULL without one.
    const OVLogCategory *getCategory(const char *name) const;

    void setDefaultLevel(int level) { defaultLevel = level; }
    int getDefaultLevel() const { return defaultLevel; }
    void setUnsetLevel(int level) { unsetLevel = level; }
    int getUnsetLevel() const { return unsetLevel; }

private:
    void add(OVLogCategory *category);

    int defaultLevel;
    int unsetLevel;
    HashMap entries;
};

// The log object. Every write and every change of the enabled flag happens
// under the log's lock, which must let one thread take it again (callers bracket
// several lines with OVLog_lockSafe and OVLog_unlockSafe).
class OVLog {
public:
    // Parses text (may be NULL) with defaultLevel and unset level 0. A NULL lock
    // is replaced by the shared OVNullLock. The lock is never deleted by the log.
    OVLog(const char *text, int defaultLevel, OVLock *lock);
    OVLog(const OVLogSettings &settings, OVLock *lock);
    ~OVLog();
    OVLog(const OVLog &) = delete;
    OVLog &operator=(const OVLog &) = delete;

    // Each change re-applies the "logfile" and "unset" entries (configure).
    void addSettings(const char *text);
    void addSettings(const OVLogSettings &settings);
    void setCategory(const char *name, int level, const char *args);
    // Deletes every entry; the file and the flags stay.
    void clearSettings();

    int getLevel(const char *name) const { return settings.getLevel(name); }
    const char *getArgs(const char *name) const { return settings.getArgs(name); }
    const OVLogSettings &getSettings() const { return settings; }

    void setEnabled(bool enabled);
    bool isEnabled();
    // Whether entries printed with the log's own flag get a time stamp.
    bool getTimestamp() const { return timestamp; }
    // The stream written to (standard error until a log file is opened).
    FILE *getStream() const { return stream; }

    void lock() { logLock->lock(); }
    void unlock() { logLock->unlock(); }

    // Writes one entry under the lock, then keeps the rotation markers. The time
    // stamp, a prefix (a short text without "%", such as a category) and the text
    // leave in one write.
    void vprint(bool withTimestamp, const char *format, va_list args);
    void vprint(bool withTimestamp, const char *prefix, const char *format, va_list args);
    // Opens the file of a new "logfile" entry and takes the "unset" level.
    void configure();
    // "[%Y-%m-%dT%H:%M:%S] " of the local time, without the lock and uncounted.
    void writeTimestamp();

private:
    void init(OVLock *lock);
    // Opens the file and, on success, makes it the log's stream with the given
    // size limit and rotation start; on failure a console message, and the old
    // stream stays.
    bool openFile(const char *path, const char *mode, bool truncate, unsigned long limit,
                  unsigned long start);
    void rotate();

    bool enabled;
    bool timestamp;
    bool ownsFile;
    FILE *stream;
    char *lastLogfile;
    unsigned long position;
    unsigned long sizeLimit;
    unsigned long rotationStart;
    OVLock *logLock;
    OVLogSettings settings;
};

// Plain entry points; the first argument is the log. A NULL log does nothing
// (a level of 0 and NULL arguments for the getters).

// When the category's level (its entry's, else the unset level) is at least
// threshold, compared unsigned: one entry with the log's time-stamp flag.
void OVLog_printIf(OVLog *log, const char *category, int threshold, const char *format, ...);
void OVLog_printIfSafe(OVLog *log, const char *category, int threshold, const char *format, ...);
// One entry without a time stamp.
void OVLog_printPlain(OVLog *log, const char *format, ...);
void OVLog_vprintPlain(OVLog *log, const char *format, va_list args);
// One entry with the log's time-stamp flag.
void OVLog_printSafe(OVLog *log, const char *format, ...);
void OVLog_vprintSafe(OVLog *log, const char *format, va_list args);
// A program's version lines, when its log's category "version" is on: "version:
// <component>: " and the product version, build name and variant; above level 1
// also the revisions of the version and utility headers.
void OVLog_printVersion(OVLog *log, const char *component);
void OVLog_lockSafe(OVLog *log);
void OVLog_unlockSafe(OVLog *log);
int OVLog_getLevelSafe(OVLog *log, const char *category);
const char *OVLog_getArgsSafe(OVLog *log, const char *category);

// The va_list form of OVLog_printIf, for a library's own log functions that supply
// their log.
void OVLog_vprintIf(OVLog *log, const char *category, int threshold, const char *format,
                    va_list args);

// When level >= threshold, compared unsigned (callers pass a level they read
// once beforehand): one entry with the log's time-stamp flag.
inline void OVLog_vprintIfLevel(OVLog *log, unsigned int level, int threshold, const char *format,
                                va_list args)
{
    if (log != nullptr && level >= (unsigned int)threshold)
        OVLog_vprintSafe(log, format, args);
}

inline void OVLog_printIfLevel(OVLog *log, int level, int threshold, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    OVLog_vprintIfLevel(log, (unsigned int)level, threshold, format, args);
    va_end(args);
}

// One entry with the log's time-stamp flag, unconditionally.
inline void OVLog_print(OVLog *log, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    OVLog_vprintSafe(log, format, args);
    va_end(args);
}

#endif
