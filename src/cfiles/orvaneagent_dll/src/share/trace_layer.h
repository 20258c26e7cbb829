#ifndef TRACE_LAYER_H
#define TRACE_LAYER_H

// What the agent's three diagnostic trace layers share: the tables of traced
// items with their trace levels, counts and times; the trace setting read from
// a log category and its selection rules; the statistics lines; the lock that
// keeps a layer's lines and statistics together (the log's own lock); the
// performance counter; the collection window; and the class dump.
//
// A trace setting is a log category (ovapi, jvmpi or jvmti) whose argument
// text is itself a setting with the entries count, time, dump(<directory>),
// mkdirs, event(<names>) and func(<names>).

#include <stdint.h>

#include <string>
#include <type_traits>

#include "ovlock.h"

class OVLog;

// One traced item: an event or a function.
struct TraceRow {
    const char *name; // nullptr: a row without a name, selected only by "all"
    bool inDefault;   // a member of the table's default set
    unsigned int level;
    unsigned long count; // guarded by the layer's statistics lock
    int64_t ticks;       // guarded by the layer's statistics lock
};

struct TraceTable {
    TraceRow *rows;
    int size;
};

// The setting of one layer. Levels compare unsigned, as the log's do.
struct TraceSetting {
    unsigned int level = 0; // the category's
    unsigned int count = 0;
    unsigned int time = 0;
    unsigned int dump = 0;
    unsigned int mkdirs = 0;
    unsigned int event = 0; // the event entry's level (0 also without the entry)
    unsigned int func = 0;  // the func entry's level
    bool named = false;     // the argument text names event or func
    std::string dumpDir = "dump";

    bool statistics() const { return count != 0 || time != 0; }
};

// Applies the selection rules: resets every row's level, then gives levels to
// the rows the category's level and argument text select (NULL: no text).
TraceSetting traceSelect(unsigned int level, const char *args, TraceTable events,
                         TraceTable functions);
// The same with the level and the argument text of a category of the log.
TraceSetting traceSelectFromLog(OVLog *log, const char *category, TraceTable events,
                                TraceTable functions);

// The row of a name, compared exactly; -1 when none.
int traceRowOf(TraceTable table, const char *name);

// The performance counter read around traced calls (nanoseconds of the
// monotonic clock).
int64_t traceTicks();

// The statistics lock of a layer: takes and releases the lock of the log,
// so a layer's lines never mix with another thread's.
class TraceLogLock : public OVLock {
public:
    void setLog(OVLog *log) { target = log; }
    void lock() override;
    void unlock() override;

private:
    OVLog *target = nullptr;
};

// "<prefix>: event stats\n", the event rows, "<prefix>: function stats\n", the
// function rows and "<prefix>: end stats\n", under the lock. A row shows when
// it has a count (with count on) or a time (with time on):
// "<prefix>: <name> (<index>): count: <n> time: <ticks> avg: <ticks>".
void tracePrintStats(OVLog *log, OVLock &lock, const char *prefix, const TraceSetting &setting,
                     TraceTable events, TraceTable functions);

// Adds one call or event and its ticks to a row, under the lock, when count or
// time is on.
void traceAccount(OVLock &lock, const TraceSetting &setting, TraceRow &row, int64_t ticks);

// Runs an untraced call between two counter reads and accounts for it.
template <class Call>
auto traceMeasured(OVLock &lock, const TraceSetting &setting, TraceRow &row, Call call)
{
    int64_t start = traceTicks();
    if constexpr (std::is_void_v<decltype(call())>) {
        call();
        traceAccount(lock, setting, row, traceTicks() - start);
    } else {
        auto result = call();
        traceAccount(lock, setting, row, traceTicks() - start);
        return result;
    }
}

// Appends formatted text (the utility library's formatted output).
void traceAppend(std::string &text, const char *format, ...);

// A text for a trace line: NULL prints as "(null)".
inline const char *traceText(const char *text)
{
    return text != nullptr ? text : "(null)";
}

// One layer's state: its prefix, its setting, its statistics lock and its tables.
// Written when the layer is set up, before the JVM sends an event; the rows'
// counts and ticks are guarded by the statistics lock.
class TraceLayer {
public:
    TraceLayer(const char *prefix, TraceTable events, TraceTable functions)
        : prefix(prefix), events(events), functions(functions)
    {}

    // Reads the layer's category of the log and applies the selection rules.
    void select(OVLog *target);
    // Writes the statistics lines.
    void printStats();
    // Counts an event of the row (count on); with statisticsNow (the end of
    // the run, a data dump request) also writes the statistics.
    void countEvent(TraceRow *row, bool statisticsNow);
    // One entry of the log with its time-stamp flag.
    void line(const char *format, ...);
    // One entry under the statistics lock, so an event's line and its details
    // stay together.
    void lockedLine(const std::string &text);

    // Runs an event's handler between two counter reads; its ticks go to the
    // row (time on).
    template <class Call>
    void timeEvent(TraceRow *row, Call call)
    {
        int64_t start = traceTicks();
        call();
        int64_t ticks = traceTicks() - start;
        if (setting.time != 0 && row != nullptr) {
            OVLockGuard<TraceLogLock> hold(statsLock);
            row->ticks += ticks;
        }
    }

    // A traced function's untraced call, counted and timed in its row.
    template <class Call>
    auto measure(TraceRow &row, Call call)
    {
        return traceMeasured(statsLock, setting, row, call);
    }

    const char *prefix;
    TraceTable events;
    TraceTable functions;
    OVLog *log = nullptr;
    TraceSetting setting;
    TraceLogLock statsLock;
};

// ---- The collection window ----------------------------------------------------------

// From gc_start to the end of the collection the collecting thread holds agent
// lock 0 and the log's lock, so no other thread changes the tables or writes to
// the log meanwhile. holds is the calling thread's count of open windows of one
// layer; closing without an open window does nothing.
void traceWindowOpen(OVLog *log, int &holds);
void traceWindowClose(OVLog *log, int &holds);

// ---- The class dump ----------------------------------------------------------------------

// Writes one class file under the dump directory: <dir>/<class name>.class,
// an older file of that path renamed to the path with "~" appended; with
// makeDirectories the missing folders of a package are made. The name is the
// one of the class's this_class constant, read with the class-file library
// under agent lock 0 (which the whole dump holds); a class whose name cannot be
// read, or whose name would lead out of the dump directory (empty, absolute,
// or with an empty, "." or ".." component), is written as "HYLA_DUMP.class".
// Failures are console messages. When name is given it receives a heap copy of
// the name read (NULL when none), which the caller frees with UT_FREE.
void dumpClass(const char *directory, const unsigned char *bytes, int32_t length,
               bool makeDirectories, char **name);

// The JVMTI layer's form: a name in *name is used as it is (slashes and dots
// both make folders); without one the bytes are parsed under parseLock and the
// name read is stored in *name for the caller. Failures are log lines.
void dumpJvmtiClass(OVLog *log, OVLock *parseLock, const char *directory,
                    const unsigned char *bytes, int32_t length, bool makeDirectories, char **name);

// Whether a class name, with slashes as folder separators, stays inside the
// dump directory.
bool dumpNameIsSafe(const std::string &name);

#endif
