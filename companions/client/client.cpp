// A minimal analysis client: one source, compiled once, linked as "profiler" and
// as "coverage" (each with its name from client_name.h).
// Orvane_Initialize registers one dispatch function and the events named by
// -ov_client_events, writes the option list it was handed to the record file
// named by -ov_client_record, and from then on writes every event it receives,
// decoded, one line per event. With -ov_client_callback=<class> each trigger
// event calls the static Java method <class>.inClient(int) on the dispatching
// thread, so a Java test can hold a thread inside the client.
//
// -ov_client_replace=<text>|<replacement> listens to class_load_hook and, in
// each class whose bytes hold <text>, puts <replacement> in its place (the
// first occurrence). Both must have the same length, so a constant of the class
// changes and its constant pool stays valid; otherwise the option is refused
// with a record line and no class is touched.
//
// -ov_client_bci=methods|lines (a comma list) rewrites the application's classes
// as they load (bci.h): calls of the instrumentation class's natives at each
// method's entry and exits (methods) and at each line (lines, which brings the
// method calls with it); -ov_client_bci_classes=<pattern> narrows the classes.
// The events those calls make are counted, not written one by one: each
// snapshot holds sections "methods" and "lines" with the counts, and the
// record gets "calls" and "lines" lines, and "bci" lines with the rewriting's
// statistics at jvm_init_done and jvm_shut_down.
//
// -ov_client_fault=twice|null|badevent|badclient makes the registration break a
// rule of the agent's interface (for the agent's error roads).
//
// The client also drives the controller. CO_Initialize is called in
// Orvane_Initialize; when the engine has a Connection Manager (a socket value)
// or -ov_client_controller=on, the client also takes the controller's events:
// - at jvm_init_done (or the event named by -ov_client_connect_on) it connects:
//   no earlier, since the link's reader thread needs a live JVM;
// - at ctrl_send_snapshot it writes a snapshot file into the snapshot
//   directory and announces it with CO_SnapshotAvailable;
// - at gc_data it reports the collection with CO_GCStart and CO_GCFinish;
// - at jvm_shut_down it runs the exit breakpoint with disconnect code 0.
// -ov_client_controller=off leaves the controller out.

#include <fcntl.h>
#include <jni.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "client_name.h"
#include "bci.h"
#include "ov_api.h"
#include "ov_controller.h"
#include "ut_io.h"
#include "ut_memory.h"
#include "ut_options.h"
#include "ut_snapshot.h"
#include "ut_timing.h"

namespace {

int recordFd = -1;
std::string callbackClass;
// -ov_client_replace: the text to find in class bytes and its replacement.
std::string replaceFrom;
std::string replaceTo;

// Controller role (see the file comment).
bool controller = false;
// client_bci::enabled(), read once its options are taken.
bool bciOn = false;
int connectOn = AG_EVENT_JVM_INIT_DONE;
// Set by the first thread that connects: the connect event may come on several
// threads at once (thread_start).
std::atomic<bool> connected{false};
// The option list that receives the controller's use-case properties.
UT_OptionList *executionLog = nullptr;
uint32_t snapshotCounter = 1;

// Events received so far, by type, written into each snapshot. Each thread
// counts in a block of its own, so the threads of the analysed program never
// wait for one another's cache line; a snapshot sums the live blocks and what
// the ended threads left behind.
struct alignas(64) EventCounts {
    // Raised by the block's thread alone, read by a snapshot at any time; the
    // counts wrap around as the snapshot's 32-bit values do.
    std::atomic<uint32_t> byType[AG_EVENT_COUNT] = {};
    EventCounts *prev = nullptr;
    EventCounts *next = nullptr;
    EventCounts();
    ~EventCounts();
};
// Guards the list of live blocks and the counts of ended threads.
std::mutex countsLock;
EventCounts *liveCounts = nullptr;
uint32_t endedCounts[AG_EVENT_COUNT];
// The calling thread's block, made by its first event and reached through the
// initial-exec model after that: one load, no call, where a thread_local object
// with a constructor costs a call and a check on every event. The block itself
// lives on the heap, so that the library takes little of the static TLS room
// that a library loaded at run time shares with the others.
__thread __attribute__((tls_model("initial-exec"))) EventCounts *ownCounts = nullptr;

// Gives the thread's block back when the thread ends.
struct OwnBlock {
    EventCounts *block = nullptr;
    ~OwnBlock()
    {
        delete block;
        block = nullptr;
    }
};

EventCounts &firstCount()
{
    thread_local OwnBlock own;
    if (own.block == nullptr)
        own.block = new EventCounts;
    ownCounts = own.block;
    return *own.block;
}

EventCounts::EventCounts()
{
    std::lock_guard<std::mutex> guard(countsLock);
    next = liveCounts;
    if (next != nullptr)
        next->prev = this;
    liveCounts = this;
}

EventCounts::~EventCounts()
{
    ownCounts = nullptr;
    std::lock_guard<std::mutex> guard(countsLock);
    for (int i = 0; i < AG_EVENT_COUNT; i++)
        endedCounts[i] += byType[i].load(std::memory_order_relaxed);
    if (prev != nullptr)
        prev->next = next;
    else
        liveCounts = next;
    if (next != nullptr)
        next->prev = prev;
}

void countIn(EventCounts &own, int type)
{
    std::atomic<uint32_t> &count = own.byType[type];
    count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// A thread's first event: makes its block. Out of line, so that the counting
// path stays a leaf that saves no registers.
[[gnu::noinline, gnu::cold]] void countFirstEvent(int type)
{
    countIn(firstCount(), type);
}

void countEvent(int type)
{
    EventCounts *own = ownCounts;
    if (own != nullptr)
        countIn(*own, type);
    else
        countFirstEvent(type);
}

int32_t receivedOf(int type)
{
    std::lock_guard<std::mutex> guard(countsLock);
    uint32_t total = endedCounts[type];
    for (EventCounts *c = liveCounts; c != nullptr; c = c->next)
        total += c->byType[type].load(std::memory_order_relaxed);
    return (int32_t)total;
}
const int controllerEvents[] = {
    AG_EVENT_JVM_INIT_DONE,         AG_EVENT_JVM_SHUT_DOWN,        AG_EVENT_GC_DATA,
    AG_EVENT_CTRL_BREAKPOINT_START, AG_EVENT_CTRL_BREAKPOINT_STOP, AG_EVENT_CTRL_DATA_RESET_REQUEST,
    AG_EVENT_CTRL_SEND_SNAPSHOT,    AG_EVENT_CTRL_VIEWER_CONNECTED};

// One write per line, on a file opened for appending, so lines of different
// threads (and of other writers of the same file) never mix.
void writeLine(const std::string &line)
{
    if (recordFd < 0)
        return;
    std::string text = line + "\n";
    ssize_t ignored = write(recordFd, text.data(), text.size());
    (void)ignored;
}

const char *valueOf(UT_OptionList *list, const char *name)
{
    UT_Option *option = UT_findOption(list, name);
    return option != nullptr ? option->value : nullptr;
}

int eventId(const std::string &word)
{
    for (int i = 0; i < AG_EVENT_COUNT; i++)
        if (word == AG_EventName(i))
            return i;
    return atoi(word.c_str());
}

void callBack(int32_t id)
{
    if (callbackClass.empty())
        return;
    OVAPI_Interface *table = AG_GetOVAPIInterface();
    JNIEnv *env = table->GetCurrentThread != nullptr ? table->GetCurrentThread() : nullptr;
    if (env == nullptr)
        return;
    jclass cls = env->FindClass(callbackClass.c_str());
    if (cls == nullptr) {
        env->ExceptionClear();
        return;
    }
    jmethodID method = env->GetStaticMethodID(cls, "inClient", "(I)V");
    if (method != nullptr)
        env->CallStaticVoidMethod(cls, method, (jint)id);
    if (env->ExceptionCheck())
        env->ExceptionDescribe();
    env->DeleteLocalRef(cls);
}

std::string decode(const AG_Event *event)
{
    int type = event->type & ~AG_REQUESTED_EVENT;
    char text[256];
    const char *name = AG_EventName(type);
    std::string line = std::string("event ") + name;
    if ((event->type & AG_REQUESTED_EVENT) != 0)
        line += " requested";
    switch (type) {
    case AG_EVENT_TRIGGER: UT_snprintf(text, sizeof text, " id=%d", (int)event->u.trigger); break;
    case AG_EVENT_LINE_CHANGED:
        UT_snprintf(text, sizeof text, " line=%d", (int)event->u.line);
        break;
    case AG_EVENT_GC_DATA:
        UT_snprintf(text, sizeof text, " start=%ld total=%ld", (long)event->u.gcData.start,
                    (long)event->u.gcData.total);
        break;
    case AG_EVENT_CTRL_BREAKPOINT_START:
    case AG_EVENT_CTRL_BREAKPOINT_STOP:
        UT_snprintf(text, sizeof text, " flags=%d time=%ld", (int)event->u.breakpoint.flags,
                    (long)event->u.breakpoint.time);
        break;
    case AG_EVENT_CTRL_DATA_RESET_REQUEST:
        UT_snprintf(text, sizeof text, " flag=%d", (int)event->u.resetFlag);
        break;
    case AG_EVENT_CTRL_SEND_SNAPSHOT:
        UT_snprintf(text, sizeof text, " name=%s cause=%s",
                    event->u.snapshot.name != nullptr ? event->u.snapshot.name : "(null)",
                    event->u.snapshot.cause != nullptr ? event->u.snapshot.cause : "(null)");
        break;
    case AG_EVENT_DEADLOCK_GRAPH_START:
        UT_snprintf(text, sizeof text, " count=%d", (int)event->u.count);
        break;
    case AG_EVENT_DEADLOCK_GRAPH_ADD_NODE:
    case AG_EVENT_DEADLOCK_GRAPH_ADD_EDGES:
        UT_snprintf(text, sizeof text, " monitor=%d thread=%d", (int)event->u.graph.monitor,
                    (int)event->u.graph.thread);
        break;
    case AG_EVENT_METHOD_ENTRY:
    case AG_EVENT_METHOD_EXIT:
    case AG_EVENT_CATCH_EXCEPTION: {
        const OVAPI_Method *m = event->u.method;
        if (m == nullptr)
            UT_snprintf(text, sizeof text, " method=(null)");
        else
            UT_snprintf(text, sizeof text, " method=%s.%s%s id=%d",
                        m->declaringClass != nullptr && m->declaringClass->name != nullptr
                            ? m->declaringClass->name
                            : "(null)",
                        m->name != nullptr ? m->name : "(null)",
                        m->signature != nullptr ? m->signature : "(null)", (int)m->methodId);
        break;
    }
    case AG_EVENT_EXECUTE_CONDITION:
    case AG_EVENT_EXECUTE_SWITCH:
        if (event->u.idValue != nullptr)
            UT_snprintf(text, sizeof text, " id=%d value=%d", (int)event->u.idValue->id,
                        (int)event->u.idValue->value);
        else
            UT_snprintf(text, sizeof text, " (null)");
        break;
    case AG_EVENT_OBJECT_ALLOC: {
        const AG_ObjectAlloc *a = event->u.alloc;
        if (a == nullptr)
            UT_snprintf(text, sizeof text, " (null)");
        else
            UT_snprintf(text, sizeof text, " class=%s object=%lu arena=%lu array=%d size=%ld",
                        a->cls != nullptr && a->cls->name != nullptr ? a->cls->name : "(null)",
                        (unsigned long)a->objectId, (unsigned long)a->arenaId, (int)a->isArray,
                        (long)a->size);
        break;
    }
    case AG_EVENT_HYLA_REGISTER:
        UT_snprintf(text, sizeof text, " env=%s class=%s",
                    event->u.hylaRegister.env != nullptr ? "set" : "null",
                    event->u.hylaRegister.cls != nullptr ? "set" : "null");
        break;
    case AG_EVENT_THREAD_START:
    case AG_EVENT_THREAD_END:
        UT_snprintf(text, sizeof text, " name=%s",
                    event->u.thread != nullptr && event->u.thread->name != nullptr
                        ? event->u.thread->name
                        : "(null)");
        break;
    default: text[0] = '\0'; break;
    }
    line += text;
    UT_snprintf(text, sizeof text, " depth=%d",
                event->tls != nullptr ? (int)event->tls->depth : -1);
    return line + text;
}

vmid_ currentThread()
{
    OVAPI_Interface *table = AG_GetOVAPIInterface();
    return table != nullptr && table->GetCurrentThread != nullptr ? (vmid_)table->GetCurrentThread()
                                                                  : 0;
}

// The status bits as a short text for the record: which the event ran under.
std::string statusText()
{
    char text[64];
    UT_snprintf(text, sizeof text, "status=%#x", CO_CheckState(0xffffffffu));
    return text;
}

void connect()
{
    if (connected.exchange(true))
        return;
    CO_ProgStartTime(UT_GetTimeMillisec() * 1000000);
    int result = CO_ConnectToViewer();
    writeLine("controller connect " + std::to_string(result) + " " + statusText());
    if (result != 0 && CO_CheckState(CO_STATUS_MAY_SEND) != 0)
        CO_ProgramInfo();
}

// A small snapshot: a section "client" with the client's name, the cause and the
// count of events received by type, and a section "properties" with the
// controller's use-case properties, newest first.
void writeSnapshot(const char *name, const char *cause)
{
    UT_SFCreateInfo info;
    memset(&info, 0, sizeof info);
    info.directory = AG_GetSnapshotDir();
    info.baseName = clientName;
    info.extension = ".ovs";
    info.counter = snapshotCounter;
    info.value1 = AG_GetOrvaneFunction();
    info.text = name != nullptr ? name : cause;
    UT_SFFile *file = UT_SFCreateFile(&info);
    snapshotCounter = info.counter;
    if (file == nullptr) {
        writeLine(std::string("snapshot failed ") +
                  (info.path != nullptr ? info.path : "(no path)"));
        UT_FREE(info.path);
        return;
    }
    UT_SFStartSection(file, "client", AG_EVENT_COUNT, 0);
    UT_SFWriteString(file, clientName);
    UT_SFWriteString(file, cause != nullptr ? cause : "");
    for (int i = 0; i < AG_EVENT_COUNT; i++)
        UT_SFWriteJint(file, receivedOf(i));
    int count = 0;
    for (UT_OptionList *n = executionLog; n != nullptr; n = n->next)
        count++;
    UT_SFStartSection(file, "properties", count, 0);
    for (UT_OptionList *n = executionLog; n != nullptr; n = n->next) {
        UT_SFWriteString(file, n->option->name);
        UT_SFWriteString(file, n->option->value != nullptr ? n->option->value : "");
    }
    client_bci::writeSections(file);
    int closed = UT_SFCloseFile(file);
    std::string path = info.path != nullptr ? info.path : "";
    UT_FREE(info.path);
    if (closed == 0) {
        writeLine("snapshot failed " + path);
        return;
    }
    writeLine("snapshot " + std::to_string(info.number) + " " + path);
    client_bci::writeRecord(writeLine);
    CO_SnapshotAvailable(info.number, path.c_str(), name != nullptr ? name : cause);
}

void control(const AG_Event *event)
{
    int type = event->type & ~AG_REQUESTED_EVENT;
    if (type == connectOn)
        connect();
    switch (type) {
    case AG_EVENT_CTRL_BREAKPOINT_STOP:
    case AG_EVENT_CTRL_BREAKPOINT_START:
    case AG_EVENT_CTRL_DATA_RESET_REQUEST:
        writeLine(std::string("controller ") + AG_EventName(type) + " " + statusText());
        break;
    case AG_EVENT_CTRL_SEND_SNAPSHOT:
        writeLine(std::string("controller ") + AG_EventName(type) + " " + statusText());
        writeSnapshot(event->u.snapshot.name, event->u.snapshot.cause);
        break;
    case AG_EVENT_GC_DATA:
        CO_GCStart(event->u.gcData.start);
        CO_GCFinish();
        break;
    case AG_EVENT_JVM_SHUT_DOWN:
        writeLine("controller exit breakpoint");
        CO_ProgramExitBreakpoint(currentThread(), 0);
        writeLine("controller exit breakpoint done " + statusText());
        break;
    default: break;
    }
}

// Puts the replacement text in place of the first occurrence of the text, in
// a copy from the agent's allocator; a class without the text is left alone.
void replaceInClass(AG_ClassBytes *bytes)
{
    if (replaceFrom.empty() || bytes == nullptr || bytes->bytes == nullptr)
        return;
    const size_t n = replaceFrom.size();
    for (int32_t i = 0; i + (int32_t)n <= bytes->length; i++) {
        if (memcmp(bytes->bytes + i, replaceFrom.data(), n) != 0)
            continue;
        unsigned char *fresh = (unsigned char *)bytes->allocate(bytes->length);
        if (fresh == nullptr) {
            writeLine("replace failed: no memory");
            return;
        }
        memcpy(fresh, bytes->bytes, (size_t)bytes->length);
        memcpy(fresh + i, replaceTo.data(), n);
        bytes->newBytes = fresh;
        bytes->newLength = bytes->length;
        writeLine("replaced at " + std::to_string(i));
        return;
    }
}

// The events of rewritten code are counted, not written: true when the event was
// one of them.
bool countBci(const AG_Event *event)
{
    if (!client_bci::enabled())
        return false;
    switch (event->type) {
    case AG_EVENT_CLASS_LOAD_HOOK: client_bci::rewrite(event->u.classBytes); return false;
    case AG_EVENT_METHOD_ENTRY: client_bci::methodEntry(event->u.method); return true;
    case AG_EVENT_METHOD_EXIT: client_bci::methodExit(event->u.method); return true;
    case AG_EVENT_LINE_CHANGED: client_bci::line(event->u.line); return true;
    case AG_EVENT_JVM_INIT_DONE: writeLine("bci startup " + client_bci::statistics()); return false;
    case AG_EVENT_JVM_SHUT_DOWN:
        writeLine("bci end " + client_bci::statistics());
        client_bci::writeRecord(writeLine);
        return false;
    default: return false;
    }
}

// Everything a dispatch does besides counting the event.
[[gnu::noinline]] int dispatchFurther(AG_Event *event)
{
    int type = event->type & ~AG_REQUESTED_EVENT;
    if (type >= 0 && type < AG_EVENT_COUNT)
        countEvent(type);
    if (countBci(event))
        return 0;
    if (recordFd >= 0)
        writeLine(decode(event));
    if (event->type == AG_EVENT_TRIGGER)
        callBack(event->u.trigger);
    if (event->type == AG_EVENT_CLASS_LOAD_HOOK)
        replaceInClass(event->u.classBytes);
    if (controller)
        control(event);
    return 0;
}

// Most events of a run are only counted (no record, no rewriting, no
// controller): that path saves no registers and makes no call. Measured on the
// instrumentation natives, a frame and a call here cost the instrumented
// program more than their instructions, the most on a processor whose core is
// busy with other work.
int dispatch(AG_Event *event)
{
    int type = event->type & ~AG_REQUESTED_EVENT;
    if (bciOn || recordFd >= 0 || controller || type == AG_EVENT_TRIGGER ||
        type == AG_EVENT_CLASS_LOAD_HOOK)
        return dispatchFurther(event);
    if (type >= 0 && type < AG_EVENT_COUNT)
        countEvent(type);
    return 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void Orvane_Initialize(UT_OptionList **list)
{
    UT_OptionList *options = list != nullptr ? *list : nullptr;
    const char *record = valueOf(options, "-ov_client_record");
    if (record != nullptr)
        recordFd = open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const char *callback = valueOf(options, "-ov_client_callback");
    if (callback != nullptr)
        callbackClass = callback;

    writeLine(std::string("client ") + clientName);
    for (UT_OptionList *n = options; n != nullptr; n = n->next)
        writeLine(std::string("option ") + n->option->name + "=" +
                  (n->option->value != nullptr ? n->option->value : "<null>"));

    CO_Initialize();
    const char *role = valueOf(options, "-ov_client_controller");
    const char *socketValue = AG_GetSocketValue();
    if (role != nullptr)
        controller = strcmp(role, "on") == 0;
    else
        controller = socketValue != nullptr && strcmp(socketValue, "none") != 0;
    const char *on = valueOf(options, "-ov_client_connect_on");
    if (on != nullptr) {
        // Only an event's name is taken here: a mistyped one would otherwise
        // connect at an event that may never come.
        int id = -1;
        for (int i = 0; i < AG_EVENT_COUNT; i++)
            if (strcmp(on, AG_EventName(i)) == 0)
                id = i;
        if (id >= 0)
            connectOn = id;
        else
            writeLine(std::string("controller unknown -ov_client_connect_on ") + on +
                      "; connecting at " + AG_EventName(connectOn));
    }

    const char *replace = valueOf(options, "-ov_client_replace");
    if (replace != nullptr) {
        const char *bar = strchr(replace, '|');
        std::string from = bar != nullptr ? std::string(replace, (size_t)(bar - replace)) : "";
        std::string to = bar != nullptr ? std::string(bar + 1) : "";
        if (from.empty() || from.size() != to.size()) {
            writeLine(std::string("replace refused: ") + replace +
                      " (want <text>|<replacement> of the same length)");
        } else {
            replaceFrom = from;
            replaceTo = to;
        }
    }

    const char *bci = valueOf(options, "-ov_client_bci");
    if (bci != nullptr) {
        std::string why;
        if (!client_bci::configure(bci, valueOf(options, "-ov_client_bci_classes"), why))
            writeLine("bci refused: " + why);
    }
    bciOn = client_bci::enabled();

    const char *fault = valueOf(options, "-ov_client_fault");
    std::string f = fault != nullptr ? fault : "";
    writeLine("registered");
    if (f == "null")
        AG_RegisterDll(clientName, nullptr);
    AG_RegisterDll(clientName, dispatch);
    if (f == "twice")
        AG_RegisterDll(clientName, dispatch);
    if (f == "badevent")
        AG_RegisterEvent(nullptr, AG_EVENT_COUNT, 1);
    if (f == "badclient")
        AG_RegisterEvent((void *)list, AG_EVENT_TRIGGER, 1);

    int count = 0;
    char **events = UT_parseOptionValues(valueOf(options, "-ov_client_events"), &count);
    for (int i = 0; i < count; i++)
        AG_RegisterEvent(nullptr, eventId(events[i]), 1);
    if (!replaceFrom.empty())
        AG_RegisterEvent(nullptr, AG_EVENT_CLASS_LOAD_HOOK, 1);
    if (client_bci::enabled()) {
        const int bciEvents[] = {AG_EVENT_CLASS_LOAD_HOOK, AG_EVENT_METHOD_ENTRY,
                                 AG_EVENT_METHOD_EXIT, AG_EVENT_JVM_INIT_DONE,
                                 AG_EVENT_JVM_SHUT_DOWN};
        for (int id : bciEvents)
            AG_RegisterEvent(nullptr, id, 1);
        if (client_bci::countsLines())
            AG_RegisterEvent(nullptr, AG_EVENT_LINE_CHANGED, 1);
        writeLine(std::string("bci on") + (client_bci::countsLines() ? " with lines" : ""));
    }
    if (controller) {
        CO_ExecutionLog(&executionLog);
        CO_SetFinishUseCaseOnExit(1);
        for (int id : controllerEvents)
            AG_RegisterEvent(nullptr, id, 1);
        AG_RegisterEvent(nullptr, connectOn, 1);
        writeLine("controller on");
    }
    writeLine("initialized");
}
