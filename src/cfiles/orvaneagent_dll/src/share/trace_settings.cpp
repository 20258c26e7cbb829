// The trace settings of the agent's trace layers and the statistics they keep.
//
// Selection rules for the event and func entries: with level 0 an entry selects
// nothing; without an argument text the table's default set gets the entry's
// level; with one, the text is a setting whose default level is the entry's:
// "all" gives every row its level, "default" the default set, "count" and "time"
// raise the statistics levels, and then every name in the text gives its level
// to every row whose name begins with it, compared without regard to case. When
// the category's text names neither event nor func, both default sets get the
// category's level.

#include <ctype.h>
#include <stdarg.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "agent.h"
#include "ovlist.h"
#include "ovlog.h"
#include "trace_layer.h"
#include "ut_io.h"

namespace {

unsigned int levelOf(const OVLogSettings &settings, const char *name)
{
    return (unsigned int)settings.getLevel(name);
}

// A text shorter than the prefix fails at its own terminator, so the loop never reads past its
// end. An empty prefix matches every text. The casts matter because tolower is undefined for
// negative char values.
bool beginsWith(const char *text, const char *prefix)
{
    for (; *prefix != '\0'; text++, prefix++)
        if (tolower((unsigned char)*text) != tolower((unsigned char)*prefix))
            return false;
    return true;
}

// Rows outside the default set keep the level they have, so levels given earlier by "all" survive
// this call.
void giveDefaults(TraceTable table, unsigned int level)
{
    for (int i = 0; i < table.size; i++)
        if (table.rows[i].inDefault)
            table.rows[i].level = level;
}

// The rows one entry (event or func) selects.
void selectRows(TraceTable table, const OVLogCategory *entry, TraceSetting &setting)
{
    // The rows stay at the 0 that traceSelect gave them.
    if (entry == nullptr || entry->getLevel() == 0)
        return;
    unsigned int level = (unsigned int)entry->getLevel();
    const char *args = entry->getArgs().c_str();
    if (args[0] == '\0') {
        giveDefaults(table, level);
        return;
    }
    OVLogSettings names(args, entry->getLevel(), 0);
    // The order here sets precedence, since each step overwrites the one before: "all" first, then
    // "default", then the single names below.
    if (names.getCategory("all") != nullptr)
        for (int i = 0; i < table.size; i++)
            table.rows[i].level = levelOf(names, "all");
    if (names.getCategory("default") != nullptr)
        giveDefaults(table, levelOf(names, "default"));
    // An entry can raise the statistics levels but not lower them. With count at 1 from the
    // category's text, an event text giving 3 makes it 3, and a func text giving 2 then leaves it
    // at 3.
    setting.count = std::max(setting.count, levelOf(names, "count"));
    setting.time = std::max(setting.time, levelOf(names, "time"));

    // The setting keeps its entries in no particular order; shorter names go
    // first, so where two names select the same row the longer one decides.
    OVList list;
    names.getNames(list);
    std::vector<const char *> ordered;
    for (int i = 0; i < list.size(); i++)
        ordered.push_back((const char *)list.get(i));
    // Two names of equal length that select the same row differ at most in case, so length alone
    // settles the precedence between different names.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const char *a, const char *b) { return strlen(a) < strlen(b); });
    for (const char *name : ordered) {
        unsigned int nameLevel = levelOf(names, name);
        for (int i = 0; i < table.size; i++)
            if (table.rows[i].name != nullptr && beginsWith(table.rows[i].name, name))
                table.rows[i].level = nameLevel;
    }
}

// Takes no lock itself; tracePrintStats holds it around both tables so the counts and ticks stay
// still while they are printed.
void printRows(OVLog *log, const char *prefix, const TraceSetting &setting, TraceTable table)
{
    for (int i = 0; i < table.size; i++) {
        const TraceRow &row = table.rows[i];
        if (!((setting.count != 0 && row.count != 0) || (setting.time != 0 && row.ticks != 0)))
            continue;
        std::string line;
        traceAppend(line, "%s: %s (%lu):", prefix, traceText(row.name), (unsigned long)i);
        if (setting.count != 0)
            traceAppend(line, " count: %lu", row.count);
        if (setting.time != 0)
            traceAppend(line, " time: %lld", (long long)row.ticks);
        // The count test also prevents a division by zero for a row that has ticks but no count.
        // The division drops the fraction: 10 ticks over 4 calls print as avg 2.
        if (setting.count != 0 && setting.time != 0 && row.count != 0)
            traceAppend(line, " avg: %lld", (long long)(row.ticks / (int64_t)row.count));
        OVLog_printSafe(log, "%s\n", line.c_str());
    }
}

} // namespace

TraceSetting traceSelect(unsigned int level, const char *args, TraceTable events,
                         TraceTable functions)
{
    // The reset comes before every early return, so a repeated selection leaves no level from the
    // previous one. Counts and ticks are kept.
    for (TraceTable table : {events, functions})
        for (int i = 0; i < table.size; i++)
            table.rows[i].level = 0;
    TraceSetting setting;
    setting.level = level;
    if (level == 0)
        return setting;
    // Without a text the count and time levels stay 0, so the default rows are traced but no
    // statistics are gathered.
    if (args == nullptr || args[0] == '\0') {
        giveDefaults(events, level);
        giveDefaults(functions, level);
        return setting;
    }
    OVLogSettings entries(args, (int)level, 0);
    setting.count = levelOf(entries, "count");
    setting.time = levelOf(entries, "time");
    setting.dump = levelOf(entries, "dump");
    setting.mkdirs = levelOf(entries, "mkdirs");
    const char *dumpDir = entries.getArgs("dump");
    if (dumpDir != nullptr && dumpDir[0] != '\0')
        setting.dumpDir = dumpDir;
    const OVLogCategory *event = entries.getCategory("event");
    const OVLogCategory *func = entries.getCategory("func");
    setting.named = event != nullptr || func != nullptr;
    // A text with only entries such as count or dump still traces both default sets.
    if (!setting.named) {
        giveDefaults(events, level);
        giveDefaults(functions, level);
        return setting;
    }
    // Once one of the two is named, the other gets no defaults: a text with func alone leaves
    // every event row at level 0.
    setting.event = event != nullptr ? (unsigned int)event->getLevel() : 0;
    setting.func = func != nullptr ? (unsigned int)func->getLevel() : 0;
    selectRows(events, event, setting);
    selectRows(functions, func, setting);
    return setting;
}

TraceSetting traceSelectFromLog(OVLog *log, const char *category, TraceTable events,
                                TraceTable functions)
{
    // A null log counts as level 0, which still clears all row levels.
    unsigned int level = log != nullptr ? (unsigned int)log->getLevel(category) : 0;
    return traceSelect(level, log != nullptr ? log->getArgs(category) : nullptr, events, functions);
}

void traceAppend(std::string &text, const char *format, ...)
{
    char local[512];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first formatting pass uses up args, so a second pass over a long text needs its own
    // copy.
    va_copy(again, args);
    int n = UT_vsnprintf(local, sizeof local, format, args);
    va_end(args);
    // A result of 511 fits with its terminator; 512 or more is formatted again into a string of
    // the exact size. A negative result appends nothing.
    if (n >= (int)sizeof local) {
        std::string whole((size_t)n + 1, '\0');
        n = UT_vsnprintf(&whole[0], whole.size(), format, again);
        if (n > 0)
            text.append(whole.data(), (size_t)n);
    } else if (n > 0) {
        text.append(local, (size_t)n);
    }
    va_end(again);
}

// Nameless rows are skipped because strcmp cannot take a null pointer. The name passed in must not
// be null either.
int traceRowOf(TraceTable table, const char *name)
{
    for (int i = 0; i < table.size; i++)
        if (table.rows[i].name != nullptr && strcmp(table.rows[i].name, name) == 0)
            return i;
    return -1;
}

// The clock's starting point is arbitrary, so only differences between two readings mean anything.
int64_t traceTicks()
{
    return (int64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Without a log this does nothing, and unlock matches it. The target must therefore not change
// while the lock is held.
void TraceLogLock::lock()
{
    if (target != nullptr)
        target->lock();
}

void TraceLogLock::unlock()
{
    if (target != nullptr)
        target->unlock();
}

void tracePrintStats(OVLog *log, OVLock &lock, const char *prefix, const TraceSetting &setting,
                     TraceTable events, TraceTable functions)
{
    // TraceLayer::countEvent gets here with this lock already held by the same thread, so the lock
    // has to allow nested holds.
    OVLockGuard<OVLock> hold(lock);
    OVLog_printSafe(log, "%s: event stats\n", prefix);
    printRows(log, prefix, setting, events);
    OVLog_printSafe(log, "%s: function stats\n", prefix);
    printRows(log, prefix, setting, functions);
    OVLog_printSafe(log, "%s: end stats\n", prefix);
}

// The caller works out the ticks before this call, so time spent waiting for the lock is not
// charged to the row.
void traceAccount(OVLock &lock, const TraceSetting &setting, TraceRow &row, int64_t ticks)
{
    if (!setting.statistics())
        return;
    OVLockGuard<OVLock> hold(lock);
    if (setting.time != 0)
        row.ticks += ticks;
    if (setting.count != 0)
        row.count++;
}

// Windows nest: each open takes both locks once more and needs its own close on the same thread.
// The agent lock comes first, and the close releases in reverse.
void traceWindowOpen(OVLog *log, int &holds)
{
    AG_Lock(__FILE__, __LINE__, AG_LOCK_AGENT);
    OVLog_lockSafe(log);
    holds++;
}

void traceWindowClose(OVLog *log, int &holds)
{
    // Keeps an unmatched close from releasing locks that this thread did not take here.
    if (holds == 0)
        return;
    holds--;
    OVLog_unlockSafe(log);
    AG_UnLock(__FILE__, __LINE__, AG_LOCK_AGENT);
}

void TraceLayer::select(OVLog *target)
{
    log = target;
    // The statistics lock must point to the same log that receives the lines, otherwise it would
    // not keep them together.
    statsLock.setLog(target);
    setting = traceSelectFromLog(target, prefix, events, functions);
}

void TraceLayer::printStats()
{
    tracePrintStats(log, statsLock, prefix, setting, events, functions);
}

void TraceLayer::countEvent(TraceRow *row, bool statisticsNow)
{
    if (setting.count == 0 || row == nullptr)
        return;
    OVLockGuard<TraceLogLock> hold(statsLock);
    // Counted before printing, so the event that triggers the statistics is included in them.
    row->count++;
    if (statisticsNow)
        printStats();
}

// The format goes to the log unchanged, so it must bring its own line end, unlike lockedLine,
// which adds one.
void TraceLayer::line(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    OVLog_vprintSafe(log, format, args);
    va_end(args);
}

void TraceLayer::lockedLine(const std::string &text)
{
    OVLockGuard<TraceLogLock> hold(statsLock);
    // The text is passed as an argument, not as the format, so percent signs in it print as they
    // are.
    OVLog_printSafe(log, "%s\n", text.c_str());
}
