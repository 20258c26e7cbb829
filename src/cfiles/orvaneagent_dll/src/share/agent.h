#ifndef AGENT_H
#define AGENT_H

// The agent's process-wide state and the internal functions its parts share.
// Everything here is set during start-up on the loading thread, before the JVM
// runs an application thread, and read without locks afterwards.

#include <jni.h>
#include <jvmti.h>
#include <stdint.h>

#include <atomic>

#include "ov_api.h"
#include "ov_hash.h"
#include "ut_cmsg.h"
#include "ut_options.h"

class OVLog;
class OVLock;
class ForwardingLock;

// ---- Raw monitors -------------------------------------------------------------

// The JVM's raw-monitor operations, bound at start-up to the interface in use.
// A monitor is the JVM's opaque handle. wait gives true when the wait ended
// early because the calling thread was interrupted: the JVM then clears the
// thread's interrupt status, and restoreInterrupt (NULL where the JVM's waits
// do not report interrupts) sets it again.
struct AgentMonitorOps {
    void *(*create)(const char *name);
    void (*destroy)(void *monitor);
    void (*enter)(void *monitor);
    void (*exit)(void *monitor);
    void (*notifyAll)(void *monitor);
    bool (*wait)(void *monitor, int64_t millis);
    void (*restoreInterrupt)();
};

// The service table's monitor handle; the checked form uses owner and count.
struct OVAPI_Monitor {
    char *name;
    void *raw;
    JNIEnv *owner;
    unsigned int count;
};

void agentBindMonitorOps(const AgentMonitorOps *ops);
// The agent's own operations: straight to the JVM, never through the service
// table, so the log's lock never traces itself. A NULL handle is reported.
void *agentRawMonitorCreate(const char *name);
void agentRawMonitorDestroy(void *monitor);
void agentRawMonitorEnter(void *monitor);
void agentRawMonitorExit(void *monitor);
void agentRawMonitorNotifyAll(void *monitor);
// true when an interrupt of the calling thread ended the wait early.
bool agentRawMonitorWait(void *monitor, int64_t millis);
// After a wait that an interrupt ended (the JVM cleared the thread's interrupt
// status): sets the status again at once, or, inside an AgentInterruptsDeferred
// scope of the calling thread, when that scope ends.
void agentInterruptSwallowed();

// For its scope, an interrupt that ends one of the calling thread's waits is
// set again only when the scope ends: a loop that waits until its condition
// holds would otherwise wake at once from every further wait.
class AgentInterruptsDeferred {
public:
    AgentInterruptsDeferred();
    ~AgentInterruptsDeferred();
    AgentInterruptsDeferred(const AgentInterruptsDeferred &) = delete;
    AgentInterruptsDeferred &operator=(const AgentInterruptsDeferred &) = delete;

private:
    bool outer; // an enclosing scope of the same thread was active
};

#include "ovlock.h"

// A JVM raw monitor as an OVLock; the destructor destroys the monitor. Entered
// through the agent's own raw-monitor operations, never the service table.
class VMRawMonitorLock : public OVLock {
public:
    explicit VMRawMonitorLock(void *monitor) : monitor(monitor) {}
    ~VMRawMonitorLock() override;
    void lock() override;
    void unlock() override;

private:
    void *monitor;
};

// ---- Start-up state ----------------------------------------------------------------

struct AgentState {
    UT_OptionList *options = nullptr;
    OVLog *log = nullptr;
    JavaVM *vm = nullptr;
    jvmtiEnv *jvmti = nullptr;
    bool recording = true;
    unsigned long recordedMessages = 0;
    int function = AG_FUNCTION_NONE;
    const char *clientLibrary = nullptr;
    const char *clientDisplayName = nullptr;
    uint32_t instrumentation = 0;
    bool objAllocByBytecode = false;
    char *socketValue = nullptr;
    int cmPort = 0;
    void *clientHandle = nullptr;
    unsigned int initLevel = 0;
    unsigned int ovapiLevel = 0;
    unsigned int locksLevel = 0;
    unsigned int hylafuncsLevel = 0;
    int dumpToggleMode = 0;
    bool dumpToggle = false;

    // Option values.
    char *programName = nullptr;
    char *mainClass = nullptr;
    bool isApplication = true;
    char **serverClasses = nullptr;
    int serverClassCount = 0;
    int gcsPerRequest = 4;
    bool copyClassBytes = false;
    bool builtinCpuTiming = false;
    uint32_t cpuScale = 1;
    bool builtinTls = false;
    int lockPoolRequest = 97;
    char *agentBci = nullptr;
    char *orvaneHome = nullptr;
    char *vmTask = nullptr;
    int vmTaskPriority = 5;
    char *snapshotDir = nullptr;
    char *outputFile = nullptr;

    int loadedClassCount = 0;
};

extern AgentState agent;

#define AG_DEFAULT_BCI_CLASS "com/orvane/engine/bci/Default"

// Thread state read on every event: reached through the initial-exec model, one
// load from the thread pointer, where the general-dynamic model of a shared
// library calls __tls_get_addr on every access. The library is loaded into the
// JVM at run time, so such state takes the static TLS room that the loader keeps
// for libraries loaded late: keep it to a few words.
#define AG_THREAD_STATE __thread __attribute__((tls_model("initial-exec")))

// ---- Messages ------------------------------------------------------------------------

extern const UT_Cmsg ag_messages[];
enum {
    ag_unexpected_obj_id,
    ag_builtin_tls_reqd,
    ag_multiple_input_dead,
    ag_input_exception,
    ag_unknown_input_exception,
    ag_dup_register,
    ag_no_dispatch,
    ag_bad_callback,
    ag_bad_client_id,
    ag_setup_no_env,
    ag_agent_class_err,
    ag_reg_native_err,
    ag_get_field_err,
    ag_lock_pool_lock,
    ag_task_bad_class,
    ag_task_bad_method,
    ag_no_function,
    ag_bad_server_classes,
    ag_bad_snapshot_dir,
    ag_bad_connection_port,
    ag_bad_socket_port_dead,
    ag_bad_socket_port_value_dead,
    ag_bad_option,
    ag_client_load_failed,
    ag_client_init_failed,
    ag_destroy_null_monitor,
    ag_enter_null_monitor,
    ag_exit_null_monitor,
    ag_notify_null_monitor,
    ag_wait_null_monitor,
    ag_request_null_class,
    ag_request_null_obj,
    ag_request_null_thread,
    ag_request_bad_event,
    ag_client_data_lock_create,
    ag_config_error,
    ag_missing_jvmpi,
    ag_missing_jvmpi_event,
    ag_create_thread_obj_exception,
    ag_create_thread_name_exception,
    ag_create_thread_init,
    ag_create_thread_class,
    ag_no_jvmti,
    ag_missing_jvmti,
    ag_missing_jvmti_event,
    ag_hyla_dump_err,
    ag_hyla_invalid_class,
    ag_dump_write_err,
    ag_dump_close_err,
    ag_prop_name,
    ag_no_jlsystem,
    ag_no_getproperty,
    ag_agent_class_ex,
    ag_reg_native_ex,
    ag_get_field_ex,
    ag_dump_file_name,
    ag_dump_open_err,
    ag_untrusted_connection_file,
    AG_MESSAGE_COUNT
};

// ---- Log helpers -------------------------------------------------------------------------

// One log line when the category's level is at least threshold (unsigned).
void agentLog(const char *category, int threshold, const char *format, ...);
void agentLogLevel(unsigned int level, int threshold, const char *format, ...);
// The level of a log category (0 without a log).
int agentLevelOf(const char *category);

// ---- Start-up ------------------------------------------------------------------------------

// The option tables (also used directly by the tests).
extern UT_OptionDescriptor *agentEnvironmentTable[];
extern UT_OptionDescriptor *agentClientTable[];
int waitForConnectionFile(const char *name, UT_Option *option);
void hookAgentConsoleMessages(UT_OptionList **list);
bool loadAnalysisClient();
void setUpAgentLogCategories();

// Hands the log and I/O lock objects JVM raw monitors.
void agentHandOverLocks(ForwardingLock *logLock, ForwardingLock *ioLock);

// ---- Service table -----------------------------------------------------------------------

extern OVAPI_Interface agentInterface;
// Fills the slots common to both JVM interfaces (memory, monitors, CPU time
// from the native timer, class name, loaded-class count); checked monitors when
// the locks category is on.
void agentFillCommonInterface(bool checkedMonitors);
void agentFillJvmtiInterface();
// Slots 10 and 11 from a time source (NULL: both slots NULL); scaled by
// -ov_vm_cpu_scale when asked.
void agentSetCpuTimer(int64_t (*source)(), bool scaled);
// The native timer when the utility library reports thread CPU times.
bool agentUseNativeCpuTimer();
JNIEnv *agentCurrentEnv();

// The service-table trace (log category ovapi): the traced copy of the table
// in place of the agent's own, when the category asks for wrapped functions.
OVAPI_Interface *setUpServiceTrace(OVAPI_Interface *table);
void agentTraceServiceTable();
// The dispatch function to install for the client's: the traced dispatch when
// the service-table trace traces events, else the client's own.
AG_DispatchFn agentTraceDispatch(AG_DispatchFn client);
// An event that found no listener: a gc_finish still ends the trace's
// collection window.
void agentTraceUnheardEvent(const AG_Event *event);
// Writes "<category>: <name> = \"<value>\"" of a Java system property at level 1.
void logJavaProperty(JNIEnv *env, const char *category, const char *name);

// ---- Locks ---------------------------------------------------------------------------------

void agentCreateNamedLocks();
void agentCreateLockPool(int requested);
unsigned int agentLockPoolSize(int requested);
unsigned int agentLockPoolSlots();
int agentLockCountSnapshot(int *counts, int count);
int agentLockCountVerify(const int *counts, int count);

// ---- Per-thread records ------------------------------------------------------------------

enum AgentThreadStore {
    AG_STORE_NATIVE,
    AG_STORE_JVMTI,
    AG_STORE_JVMPI
};
void agentSelectThreadStore(AgentThreadStore store);
// The JVMPI store: the interface's per-environment storage, backed by the
// thread-pointer table like the JVMTI one. Selects AG_STORE_JVMPI.
void agentUseJvmpiThreadStore(void *(*get)(JNIEnv *env), void (*set)(JNIEnv *env, void *ptr));
// At a thread's end: drops its entry from the thread-pointer table and, when the
// calling thread's own store holds the record of that key, empties the store.
// The JVM hands the JNIEnv address of an ended thread to a later one, which must
// not find the ended thread's record.
void agentForgetThread(vmid_ key);
// The last step of a thread's end, once its record is out of the thread table
// and its end has been sent: the record, its AG_TLS and client word (and the
// thread's name when the record owns its copy) are freed once nothing can
// reach them any more (at the second quiet point after this one).
void agentThreadEnded(AG_HashedThread *record, bool ownsName);
// A quiet point (no thread inside a dispatch, none holding the suspension):
// frees what retired before the previous one. Thread ends are quiet points
// when nobody dispatches.
void agentReclaimEndedThreads();
// A thread-table cursor handed out, and one walked to its end.
void agentThreadCursorOpened();
void agentThreadCursorClosed();
// Records of ended threads not yet freed (for the tests).
size_t agentRetiredThreadCount();

// Where records are kept for their threads.
extern AgentThreadStore agentThreadStore;

// The calling thread's last answer of a look-up, so that the hot paths (the
// instrumentation natives, the event sources) find a record with no JVM call,
// no lock and no call at all. The thread store stays the source of truth.
struct AgentKeptRecord {
    uint64_t generation;
    vmid_ key;
    AG_TLS *tls;
    bool inSlot; // the thread's own slot gave it
    bool owned;  // the calling thread owns the record
};
extern AG_THREAD_STATE AgentKeptRecord agentKeptRecord;

// Raised when a thread ends and when the store changes: every answer kept
// before is stale then (the JVM hands an ended thread's JNIEnv address to a
// later thread). Read on every look-up, so on a cache line of its own.
struct alignas(64) AgentRecordGeneration {
    std::atomic<uint64_t> value{1};
};
extern AgentRecordGeneration agentRecordGeneration;

// The look-up in the thread store, which keeps its answer.
AG_TLS *agentLookUpCurrentRecord(vmid_ thread);

// The calling thread's record, and whether the thread owns it (false: not
// known). Returned in registers: nothing on the hot path goes through memory.
struct AgentOwnRecord {
    AG_TLS *tls;
    bool owned;
};

// AG_GetCurrentTLS for the hot paths. The kept answer is taken inline; the
// native store is a thread-local slot already, and ignores the key.
inline AgentOwnRecord agentCurrentRecord(vmid_ thread)
{
    if (agentThreadStore != AG_STORE_NATIVE) {
        const AgentKeptRecord &kept = agentKeptRecord;
        if (kept.key == thread && kept.inSlot &&
            kept.generation == agentRecordGeneration.value.load(std::memory_order_relaxed))
            return {kept.tls, kept.owned};
    }
    return {agentLookUpCurrentRecord(thread), false};
}

// The agent's per-thread record: first the AG_TLS that clients see (so an
// AG_TLS pointer is the record's address), then the agent's own fields. Each
// record has its cache lines to itself: the dispatch count that a thread
// changes on every event it sends never shares a line with another thread's.
struct alignas(64) AgentThreadRecord {
    AG_TLS tls;
    // The client's word (tls.clientValue points here).
    intptr_t clientWord;
    // The thread whose own store holds the record (agentThreadToken), or
    // NULL for a record made by key for some thread. Set before the record is
    // published, never changed.
    const void *owner;
    // Raised by the owner while it changes its depth with plain stores; another
    // thread that must change that depth waits until it is down.
    std::atomic<int32_t> window;
    // Dispatch levels that a suspension does not wait for: the thread's own
    // while it waits in AG_Suspend for another suspension to end. Guarded by
    // the suspend monitor.
    int32_t parked;
    // The list of every record (agentRegisterThreadRecord).
    AgentThreadRecord *next;
};

inline AgentThreadRecord *agentRecordOf(AG_TLS *tls)
{
    return reinterpret_cast<AgentThreadRecord *>(tls);
}

// The calling thread's token, for AgentThreadRecord::owner.
const void *agentThreadToken();

// Frees a record that nothing can reach any more (its thread has ended and no
// thread is inside a dispatch with it): out of the list of records first.
void agentDeleteThreadRecord(AG_TLS *tls);

// ---- Dispatch --------------------------------------------------------------------------------

void agentCreateSuspendMonitor();
OVAPI_Monitor *agentSuspendMonitor();
// The two halves of the dispatch protocol around a client call: the enter half
// waits while a suspension holds and the thread is not inside a dispatch
// already; the leave half lets a waiting suspender go on once the thread has
// left. Without a suspension neither takes a lock.
void agentDispatchEnter(AG_TLS *tls);
void agentDispatchLeave(AG_TLS *tls);
AG_DispatchFn agentDispatchFunction();
// Dispatch of an event whose type is one of the 30 ids (the sources' own
// events): the listener test, the protocol and the client call. callerOwns:
// the record is known to be the calling thread's own (agentCurrentRecord said
// so); otherwise the dispatch finds out.
int agentSendEvent(AG_TLS *tls, AG_Event *event, bool callerOwns);
// Whether a thread changes the depth of its own record with plain stores, the
// suspender making both sides' orders hold with the process barrier: on when
// the system offers the barrier (set when the suspend monitor is made, before
// any dispatch; the tests choose).
void agentUseProcessBarrier(bool on);
// Puts a new record in the list that a suspender walks for the threads still
// inside the client; a record must be in it before its first dispatch.
void agentRegisterThreadRecord(AgentThreadRecord *record);
// Takes a record out of that list (under the suspend monitor).
void agentUnregisterThreadRecord(AgentThreadRecord *record);
// True when no thread is inside a dispatch and no suspension is held.
bool agentNobodyDispatching();

// JVMTI steps.
bool jvmtiGetEnv(JavaVM *vm);
int JVMTI_OnLoad(JavaVM *vm, ForwardingLock *logLock, ForwardingLock *ioLock);
bool jvmpiGetEnv(JavaVM *vm);
int JVMPI_OnLoad(JavaVM *vm, ForwardingLock *logLock, ForwardingLock *ioLock);
void agentBindJvmtiMonitors();

// Tables.
hash_t &agentMethods();
hash_t &agentClasses();
hash_t &agentThreads();

#endif
