// The memory library "heapwatch" as the engine's tests need it: it takes over
// the option list it is handed and writes it, in order, to the file named by its
// option -ov_heapwatch_output; it locks and unlocks both lock objects, then
// replaces their inner locks by its own counting lock the way the agent does
// and checks that both reach it. The counting lock is a real lock that the same
// thread may take again (the log's locking needs both), so the process's log
// and formatted output stay serialised under the memory kinds.
//
// Record file (appended to, one record per line, fields separated by a tab):
//   entry <name>               the entry that was called
//   args <vm> <log> <logLock> <ioLock>   1 for each non-NULL argument, else 0
//   option <name>[<tab><value>]          each option in list order; no value field
//                                        for an option without a value
//   locks <log lock calls> <I/O lock calls>  calls that reached the counting locks
//   printed                                  one line through the formatted output
//   through <log lock calls> <I/O lock calls>  calls that one log entry and the
//                                            one formatted line made
//   exclusive <log lock> <I/O lock>          1 when a second thread stayed out of
//                                            the lock object while this thread held
//                                            it twice, else 0
//   end
// Names and values escape "\" as "\\", tab as "\t", line feed as "\n" and
// carriage return as "\r".

#include <jni.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "ovlock.h"
#include "ovlog.h"
#include "ut_codepage.h"
#include "ut_io.h"
#include "ut_memory.h"
#include "ut_options.h"

namespace {

// A lock the same thread may take again, counting the calls that reach it.
class CountingLock : public OVLock {
public:
    void lock() override
    {
        mutex.lock();
        calls.fetch_add(1);
    }
    void unlock() override
    {
        calls.fetch_add(1);
        mutex.unlock();
    }
    std::atomic<int> calls{0}; // any thread that prints counts here
private:
    std::recursive_mutex mutex;
};

// Whether the lock object keeps a second thread out while this thread holds
// it twice: 1, or 0 when the other thread got in. The other thread is given a
// moment to get in wrongly; a real lock keeps it out however long it tries.
int excludes(ForwardingLock *lock)
{
    if (lock == nullptr) {
        return -1;
    }
    std::atomic<bool> holding{true};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> entered{false};
    lock->lock();
    lock->lock();
    std::thread other([&] {
        lock->lock();
        overlapped = holding.load();
        entered = true;
        lock->unlock();
    });
    for (int i = 0; i < 200 && !entered; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    holding = false;
    lock->unlock();
    lock->unlock();
    other.join();
    return overlapped ? 0 : 1;
}

std::string escaped(const char *text)
{
    std::string result;
    for (const char *p = text; *p != '\0'; ++p) {
        switch (*p) {
        case '\\': result += "\\\\"; break;
        case '\t': result += "\\t"; break;
        case '\n': result += "\\n"; break;
        case '\r': result += "\\r"; break;
        default: result += *p; break;
        }
    }
    return result;
}

// Locks and unlocks through the lock object, then puts a counting inner lock
// in its place and does the same. The counting lock stays (never deleted:
// printing threads reach it until the process ends). NULL when there is no
// lock object.
CountingLock *exercise(ForwardingLock *lock)
{
    if (lock == nullptr) {
        return nullptr;
    }
    lock->lock();
    lock->unlock();
    CountingLock *counting = new (std::nothrow) CountingLock();
    if (counting == nullptr) {
        return nullptr;
    }
    lock->setInner(counting);
    lock->lock();
    lock->unlock();
    return counting;
}

int callsOf(const CountingLock *lock)
{
    return lock != nullptr ? lock->calls.load() : -1;
}

void record(const char *entryName, JavaVM *vm, UT_OptionList **list, OVLog *log,
            ForwardingLock *logLock, ForwardingLock *ioLock)
{
    FILE *out = nullptr;
    const UT_Option *output =
        list != nullptr ? UT_findOption(*list, "-ov_heapwatch_output") : nullptr;
    if (output != nullptr && output->value != nullptr) {
        char *path = UT_DecodeUTF(output->value);
        out = fopen(path, "a");
        if (out == nullptr) {
            fprintf(stderr, "heapwatch: cannot open %s\n", path);
        }
        UT_FREE(path);
    }
    if (out != nullptr) {
        fprintf(out, "entry\t%s\n", entryName);
        fprintf(out, "args\t%d\t%d\t%d\t%d\n", vm != nullptr, log != nullptr, logLock != nullptr,
                ioLock != nullptr);
        for (const UT_OptionList *node = list != nullptr ? *list : nullptr; node != nullptr;
             node = node->next) {
            const UT_Option *option = node->option;
            std::string line = "option\t" + escaped(option->name != nullptr ? option->name : "");
            if (option->value != nullptr) {
                line += "\t" + escaped(option->value);
            }
            fprintf(out, "%s\n", line.c_str());
        }
        fflush(out);
    }
    CountingLock *logCounting = exercise(logLock);
    CountingLock *ioCounting = exercise(ioLock);
    if (out != nullptr) {
        fprintf(out, "locks\t%d\t%d\n", callsOf(logCounting), callsOf(ioCounting));
        // The process's formatted output and its log go through the new inner
        // locks now.
        fflush(out);
        int before = callsOf(ioCounting);
        UT_fprintf(out, "printed\n");
        int printCalls = callsOf(ioCounting) - before;
        before = callsOf(logCounting);
        OVLog_print(log, "heapwatch: entered through %s\n", entryName);
        int logCalls = callsOf(logCounting) - before;
        fprintf(out, "through\t%d\t%d\n", logCalls, printCalls);
        fprintf(out, "exclusive\t%d\t%d\nend\n", excludes(logLock), excludes(ioLock));
        fclose(out);
    }
    // The list is ours now.
    if (list != nullptr) {
        UT_freeOptionList(list);
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) void
Orvane_JVMPI(JavaVM *vm, UT_OptionList **list, OVLog *log, ForwardingLock *logLock,
             ForwardingLock *ioLock)
{
    record("Orvane_JVMPI", vm, list, log, logLock, ioLock);
}

extern "C" __attribute__((visibility("default"))) void
Orvane_JVMTI(JavaVM *vm, UT_OptionList **list, OVLog *log, ForwardingLock *logLock,
             ForwardingLock *ioLock)
{
    record("Orvane_JVMTI", vm, list, log, logLock, ioLock);
}
