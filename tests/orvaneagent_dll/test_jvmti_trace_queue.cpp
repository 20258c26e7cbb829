// The JVMTI trace's queue of lines written where the log's lock must not be
// waited for: its lines as the utility library's formatted output writes them
// (the judge), their order, the count of lines that found it full, and
// producers on several threads at once.

#include <gtest/gtest.h>

#include <stdarg.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent_test_support.h"
#include "jvmti_trace_queue.h"
#include "ov_test_support.h"
#include "ovlog.h"

using jvmtitrace::TraceLineQueue;
using ovtest::readFile;
using ovtest::ScratchDir;

namespace {

std::string queued(const char *format, ...)
{
    char buffer[TraceLineQueue::TEXT_SIZE];
    va_list args;
    va_start(args, format);
    jvmtitrace::formatQueuedLine(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

void add(TraceLineQueue &queue, bool stamped, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    queue.add(stamped, format, args);
    va_end(args);
}

TEST(JvmtiTraceQueue, LinesReadAsTheFormattedOutputWritesThem)
{
    // Every conversion of the layer's formats, each beside the utility
    // library's own line.
    void *p = (void *)0x7f5d2006a570;
    const char *f1 = "jvmti: %p: GetTag(): %ld: 0x%I64X\n";
    EXPECT_EQ(queued(f1, p, -21L, 0xABCDEF012LL), traceFormat(f1, p, -21L, 0xABCDEF012LL));
    const char *f2 = "jvmti: %p: SetLocalDouble(%p, %p, %ld, %ld, %g)\n";
    EXPECT_EQ(queued(f2, nullptr, p, (void *)0x10, 1L, 2L, 2.5),
              traceFormat(f2, nullptr, p, (void *)0x10, 1L, 2L, 2.5));
    const char *f3 = "jvmti: %p: %s(%p, %<utf8:s>, %p) %d %c %I64d 100%%\n";
    EXPECT_EQ(queued(f3, p, "CreateRawMonitor", p, "GC Data Lock", nullptr, 1, 'Z', -5LL),
              traceFormat(f3, p, "CreateRawMonitor", p, "GC Data Lock", nullptr, 1, 'Z', -5LL));
    EXPECT_EQ(queued("jvmti: %<utf8:s>, %s\n", (const char *)nullptr, (const char *)nullptr),
              "jvmti: (null), (null)\n");

    // A line longer than a slot is cut and still ends as a line.
    std::string name(400, 'n');
    std::string cut = queued("jvmti: %p: %s(%p)\n", p, name.c_str(), p);
    EXPECT_EQ(cut.size(), TraceLineQueue::TEXT_SIZE - 1);
    std::string head = traceFormat("jvmti: %p: ", p) + "nnnnnnnn";
    EXPECT_EQ(cut.substr(0, head.size()), head);
    EXPECT_EQ(cut.substr(cut.size() - 5), " ...\n");
}

class JvmtiTraceQueueLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = scratch.path() + "/trace.log";
        log = std::make_unique<OVLog>(("logfile(" + path + ")").c_str(), 1, &lock);
    }

    ScratchDir scratch;
    std::string path;
    ovtest::RecursiveLock lock;
    std::unique_ptr<OVLog> log;
    TraceLineQueue queue;
};

TEST_F(JvmtiTraceQueueLog, DrainsInOrderAndCountsTheLinesThatFoundItFull)
{
    queue.drain(log.get());
    EXPECT_EQ(readFile(path), "");

    // Three rounds and a half through the slots, with a drain between: nothing
    // lost, in order.
    std::string want;
    for (unsigned int i = 0; i < 3 * TraceLineQueue::SLOTS + TraceLineQueue::SLOTS / 2; i++) {
        add(queue, false, "jvmti: line %ld\n", (long)i);
        want += "jvmti: line " + std::to_string(i) + "\n";
        if (i % 300 == 299)
            queue.drain(log.get());
    }
    queue.drain(log.get());
    EXPECT_EQ(readFile(path), want);

    // Past the last slot the lines are counted, and the count follows the
    // lines that were kept; the next drain has nothing more to say.
    for (unsigned int i = 0; i < TraceLineQueue::SLOTS + 7; i++)
        add(queue, false, "jvmti: again %ld\n", (long)i);
    queue.drain(log.get());
    queue.drain(log.get());
    std::string text = readFile(path).substr(want.size());
    std::string kept;
    for (unsigned int i = 0; i < TraceLineQueue::SLOTS; i++)
        kept += "jvmti: again " + std::to_string(i) + "\n";
    EXPECT_EQ(text, kept + "jvmti: 7 trace lines lost\n");

    // A stamped line gets the log's time stamp form.
    add(queue, true, "jvmti: stamped\n");
    queue.drain(log.get());
    std::string all = readFile(path);
    std::string last = all.substr(all.rfind("\n", all.size() - 2) + 1);
    EXPECT_EQ(last.size(), 22 + 15u) << last;
    EXPECT_EQ(last[0], '[');
    EXPECT_EQ(last.substr(20), "] jvmti: stamped\n");
}

TEST_F(JvmtiTraceQueueLog, ProducersOnSeveralThreadsLoseNothingUncountedAndKeepTheirOrder)
{
    // Four producers against a drainer that holds the log's lock: every line
    // arrives once or is counted, and each producer's lines come in the order
    // it queued them.
    const int producers = 4;
    const long perProducer = 20000;
    std::atomic<int> running{producers};
    std::vector<std::thread> threads;
    for (int t = 0; t < producers; t++)
        threads.emplace_back([&, t] {
            for (long i = 0; i < perProducer; i++)
                add(queue, false, "jvmti: %ld %ld\n", (long)t, i);
            running--;
        });
    while (running > 0) {
        OVLockGuard<OVLog> hold(*log);
        queue.drain(log.get());
    }
    for (std::thread &t : threads)
        t.join();
    queue.drain(log.get());

    std::string text = readFile(path);
    std::map<long, long> last;
    long kept = 0, lost = 0;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        long t = 0, i = 0;
        if (line.find(" trace lines lost") != std::string::npos) {
            ASSERT_EQ(sscanf(line.c_str(), "jvmti: %ld", &i), 1) << line;
            lost += i;
            continue;
        }
        ASSERT_EQ(sscanf(line.c_str(), "jvmti: %ld %ld", &t, &i), 2) << line;
        if (last.count(t)) {
            EXPECT_GT(i, last[t]) << line;
        }
        last[t] = i;
        kept++;
    }
    EXPECT_EQ(kept + lost, producers * perProducer);
    EXPECT_GT(kept, 0);
}

} // namespace
