// The trace layers' settings: which rows a log category's level and argument
// text select, the statistics and dump entries, and the statistics lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent_test_support.h"
#include "ov_test_support.h"
#include "ovlog.h"
#include "trace_layer.h"

using ovtest::readFile;
using ovtest::ScratchDir;

namespace {

// Small tables shaped like the layers' own: a default set and rows that share
// prefixes.
struct Tables {
    TraceRow events[5] = {{"gc_start", true, 0, 0, 0},
                          {"gc_finish", true, 0, 0, 0},
                          {"thread_start", true, 0, 0, 0},
                          {"thread_end", false, 0, 0, 0},
                          {nullptr, false, 0, 0, 0}};
    TraceRow functions[4] = {{"RunGC", true, 0, 0, 0},
                             {"RunAgentThread", false, 0, 0, 0},
                             {"IterateOverHeap", false, 0, 0, 0},
                             {"IterateOverReachableObjects", true, 0, 0, 0}};
    TraceTable eventTable() { return {events, 5}; }
    TraceTable functionTable() { return {functions, 4}; }
};

std::string levels(const TraceRow *rows, int n)
{
    std::string text;
    for (int i = 0; i < n; i++)
        text += std::to_string(rows[i].level);
    return text;
}

struct SelectionCase {
    unsigned int level;
    const char *args;
    const char *events;    // the event rows' levels, in row order
    const char *functions; // the function rows' levels
    unsigned int count, time;
    bool named;
};

TEST(TraceSelection, SelectsTheRowsTheSettingNames)
{
    const SelectionCase cases[] = {
        // Off: nothing, whatever the text.
        {0, "event(all)", "00000", "0000", 0, 0, false},
        // No text, or one naming neither event nor func: both default sets.
        {2, nullptr, "22200", "2002", 0, 0, false},
        {1, "count", "11100", "1001", 1, 0, false},
        {1, "time:3,dump", "11100", "1001", 0, 3, false},
        // Prefixes, compared without regard to case; unknown names select nothing.
        {1, "event(gc):2", "22000", "0000", 0, 0, true},
        {1, "event(GC,Thread_E):2", "22020", "0000", 0, 0, true},
        {1, "func(RunAgentThread,Iterate)", "00000", "0111", 0, 0, true},
        {1, "event(nosuch),func(none)", "00000", "0000", 0, 0, true},
        // all and default; a name's own level; the longer of two names decides.
        {1, "event(all:3),func(default)", "33333", "1001", 0, 0, true},
        {1, "event(all,gc_finish:4)", "14111", "0000", 0, 0, true},
        {1, "event(thread_start:3,thread:2)", "00320", "0000", 0, 0, true},
        // An entry without a text gives its default set its level; level 0 selects nothing.
        {1, "event:3,func:0", "33300", "0000", 0, 0, true},
        // count and time inside an entry raise the statistics, never lower them.
        {1, "count:4,event(count:2,time)", "00000", "0000", 4, 1, true},
    };
    for (const SelectionCase &c : cases) {
        SCOPED_TRACE(c.args != nullptr ? c.args : "(no text)");
        Tables t;
        TraceSetting s = traceSelect(c.level, c.args, t.eventTable(), t.functionTable());
        EXPECT_EQ(levels(t.events, 5), c.events);
        EXPECT_EQ(levels(t.functions, 4), c.functions);
        EXPECT_EQ(s.count, c.count);
        EXPECT_EQ(s.time, c.time);
        EXPECT_EQ(s.named, c.named);
    }
}

TEST(TraceSelection, DumpEntryGivesItsLevelDirectoryAndMakeDirectories)
{
    Tables t;
    TraceSetting s = traceSelect(1, "dump(/tmp/x y):2,mkdirs", t.eventTable(), t.functionTable());
    EXPECT_EQ(s.dump, 2u);
    EXPECT_EQ(s.dumpDir, "/tmp/x y");
    EXPECT_EQ(s.mkdirs, 1u);
    s = traceSelect(1, "dump", t.eventTable(), t.functionTable());
    EXPECT_EQ(s.dump, 1u);
    EXPECT_EQ(s.dumpDir, "dump");
    EXPECT_EQ(s.mkdirs, 0u);
}

TEST(TraceSelection, ReadsTheCategoryOfTheLog)
{
    Tables t;
    OVLog log("ovapi(event(gc_start):2,func(RunGC)):3", 1, nullptr);
    TraceSetting s = traceSelectFromLog(&log, "ovapi", t.eventTable(), t.functionTable());
    EXPECT_EQ(s.level, 3u);
    EXPECT_EQ(levels(t.events, 5), "20000");
    EXPECT_EQ(levels(t.functions, 4), "3000");
    s = traceSelectFromLog(&log, "jvmti", t.eventTable(), t.functionTable());
    EXPECT_EQ(s.level, 0u);
    EXPECT_EQ(levels(t.events, 5), "00000");
}

TEST(TraceStatistics, ShowRowsWithACountOrATimeAndTheirAverage)
{
    ScratchDir dir;
    std::string path = dir / "stats.log";
    OVLog log(("logfile(" + path + ")").c_str(), 1, nullptr);
    Tables t;
    t.events[0].count = 3;
    t.events[0].ticks = 31;
    t.events[2].ticks = 7; // a time without a count
    t.functions[1].count = 2;
    TraceLogLock lock;
    lock.setLog(&log);
    TraceSetting both;
    both.count = 1;
    both.time = 1;
    tracePrintStats(&log, lock, "ovapi", both, t.eventTable(), t.functionTable());
    TraceSetting countOnly;
    countOnly.count = 1;
    tracePrintStats(&log, lock, "jvmpi", countOnly, t.eventTable(), t.functionTable());
    EXPECT_EQ(readFile(path), "ovapi: event stats\n"
                              "ovapi: gc_start (0): count: 3 time: 31 avg: 10\n"
                              "ovapi: thread_start (2): count: 0 time: 7\n"
                              "ovapi: function stats\n"
                              "ovapi: RunAgentThread (1): count: 2 time: 0 avg: 0\n"
                              "ovapi: end stats\n"
                              "jvmpi: event stats\n"
                              "jvmpi: gc_start (0): count: 3\n"
                              "jvmpi: function stats\n"
                              "jvmpi: RunAgentThread (1): count: 2\n"
                              "jvmpi: end stats\n");
}

} // namespace
