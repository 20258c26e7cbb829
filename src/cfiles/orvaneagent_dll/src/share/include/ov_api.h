#ifndef OV_API_H
#define OV_API_H

/* The agent's interface to the analysis client library and the controller:
 * agent events and their dispatch, the service table OVAPI_Interface, the
 * records the agent keeps for classes, methods and threads, per-thread records,
 * the string cache, the named and pooled locks and the start-up values.
 *
 * Keys (vmid_) are pointer-wide: a thread's key is its JNIEnv pointer. */

#include <jni.h>
#include <stdint.h>

#ifdef __cplusplus
#define AG_EXTERN_C extern "C"
#else
#define AG_EXTERN_C extern
#endif
#define AG_API AG_EXTERN_C __attribute__((visibility("default")))
#define AG_CLASS_API __attribute__((visibility("default")))

typedef uintptr_t vmid_;

/* ---- Records ----------------------------------------------------------------- */

typedef struct OVAPI_Class OVAPI_Class;
typedef struct OVAPI_Method OVAPI_Method;
typedef struct AG_TLS AG_TLS;

#define OVAPI_FLAG_PLACEHOLDER 0x2u /* class flag: a stand-in for a class not seen yet */
#define OVAPI_FLAG_UNRESOLVED 0x4u  /* class and method flag: no real class matched */

struct OVAPI_Method {
    intptr_t client;
    char *name;
    char *signature;
    OVAPI_Class *declaringClass;
    OVAPI_Method *resolved;
    int32_t methodId;
    int16_t client16;
    uint16_t flags;
    intptr_t clientWords[8];
};

struct OVAPI_Class {
    intptr_t client;
    char *name; /* slash form */
    intptr_t client2;
    OVAPI_Method **methods;
    OVAPI_Class *resolved;
    int32_t methodCount;
    intptr_t client3;
    int32_t classId;
    int32_t sequence; /* per-name sequence number, from 1 */
    int16_t client16;
    uint16_t flags;
};

typedef struct OVAPI_Thread {
    intptr_t client;
    const char *name;
    const char *groupName;
    const char *parentName;
    uintptr_t objectId;
    JNIEnv *env;
    AG_TLS *tls;
    int32_t started;
} OVAPI_Thread;

typedef struct OVAPI_ClassListNode {
    OVAPI_Class *cls;
    struct OVAPI_ClassListNode *next;
} OVAPI_ClassListNode;

/* All classes of one name, newest first. */
typedef struct OVAPI_ClassList {
    const char *name;
    OVAPI_ClassListNode *list;
    int32_t count; /* classes ever added under the name */
} OVAPI_ClassList;

#ifdef __cplusplus
struct AG_HashedThread;
#else
typedef struct AG_HashedThread AG_HashedThread;
#endif

/* The per-thread record of the dispatcher. */
struct AG_TLS {
    int32_t depth; /* dispatch levels entered, + 1 while holding the suspension, + holds */
    int32_t hold;  /* AG_PreventThreadSuspend holds */
    int32_t started;
#ifdef __cplusplus
    struct AG_HashedThread *thread;
#else
    AG_HashedThread *thread;
#endif
    intptr_t scratch;
    intptr_t *clientValue;
};

/* A table walk: the current record's data part and the table's iterator. */
typedef struct AG_Cursor {
    void *data;
    struct AG_Iterator *iterator;
} AG_Cursor;

/* ---- Agent events ---------------------------------------------------------------- */

/* Every agent event: its constant, its number and its name (the spelling of the log, the
   option texts and the clients' records). The enum and AG_EventName are made from it. */
#define AG_EVENT_LIST(X)                                                                           \
    X(AG_EVENT_CLASS_LOAD, 0, "class_load")                                                        \
    X(AG_EVENT_CLASS_LOAD_HOOK, 1, "class_load_hook")                                              \
    X(AG_EVENT_DATA_DUMP_REQUEST, 2, "data_dump_request")                                          \
    X(AG_EVENT_GC_FINISH, 3, "gc_finish")                                                          \
    X(AG_EVENT_GC_START, 4, "gc_start")                                                            \
    X(AG_EVENT_GC_DATA, 5, "gc_data")                                                              \
    X(AG_EVENT_TRIGGER, 6, "trigger")                                                              \
    X(AG_EVENT_HYLA_REGISTER, 7, "hyla_register")                                                  \
    X(AG_EVENT_JVM_INIT_DONE, 8, "jvm_init_done")                                                  \
    X(AG_EVENT_JVM_SHUT_DOWN, 9, "jvm_shut_down")                                                  \
    X(AG_EVENT_LINE_CHANGED, 10, "line_changed")                                                   \
    X(AG_EVENT_EXECUTE_CONDITION, 11, "execute_condition")                                         \
    X(AG_EVENT_EXECUTE_SWITCH, 12, "execute_switch")                                               \
    X(AG_EVENT_METHOD_ENTRY, 13, "method_entry")                                                   \
    X(AG_EVENT_METHOD_EXIT, 14, "method_exit")                                                     \
    X(AG_EVENT_CATCH_EXCEPTION, 15, "catch_exception")                                             \
    X(AG_EVENT_MONITOR_DUMP, 16, "monitor_dump")                                                   \
    X(AG_EVENT_DEADLOCK_GRAPH_START, 17, "deadlock_graph_start")                                   \
    X(AG_EVENT_DEADLOCK_GRAPH_ADD_NODE, 18, "deadlock_graph_add_node")                             \
    X(AG_EVENT_DEADLOCK_GRAPH_ADD_EDGES, 19, "deadlock_graph_add_edges")                           \
    X(AG_EVENT_DEADLOCK_GRAPH_END, 20, "deadlock_graph_end")                                       \
    X(AG_EVENT_OBJECT_ALLOC, 21, "object_alloc")                                                   \
    X(AG_EVENT_THREAD_END, 22, "thread_end")                                                       \
    X(AG_EVENT_THREAD_START, 23, "thread_start")                                                   \
    X(AG_EVENT_CTRL_BREAKPOINT_START, 24, "ctrl_breakpoint_start")                                 \
    X(AG_EVENT_CTRL_BREAKPOINT_STOP, 25, "ctrl_breakpoint_stop")                                   \
    X(AG_EVENT_CTRL_DATA_RESET_REQUEST, 26, "ctrl_data_reset_request")                             \
    X(AG_EVENT_CTRL_QUERY_STATE, 27, "ctrl_query_state")                                           \
    X(AG_EVENT_CTRL_SEND_SNAPSHOT, 28, "ctrl_send_snapshot")                                       \
    X(AG_EVENT_CTRL_VIEWER_CONNECTED, 29, "ctrl_viewer_connected")

enum {
/* NOLINTNEXTLINE(bugprone-macro-parentheses): constant names an enumerator */
#define AG_EVENT_ENUM_ROW(constant, number, name) constant = number,
    AG_EVENT_LIST(AG_EVENT_ENUM_ROW)
#undef AG_EVENT_ENUM_ROW
    AG_EVENT_COUNT = 30
};

/* The name of an event type, or "?" for a number that names no event. */
static inline const char *AG_EventName(int type)
{
#define AG_EVENT_NAME_ROW(constant, number, name) name,
    static const char *const names[AG_EVENT_COUNT] = {AG_EVENT_LIST(AG_EVENT_NAME_ROW)};
#undef AG_EVENT_NAME_ROW
    return type >= 0 && type < AG_EVENT_COUNT ? names[type] : "?";
}

/* Set in an event's type when it answers a RequestEvent of the service table. */
#define AG_REQUESTED_EVENT 0x10000000

typedef struct AG_ClassBytes {
    const unsigned char *bytes;
    int32_t length;
    unsigned char *newBytes;
    int32_t newLength;
    void *(*allocate)(int64_t size);
} AG_ClassBytes;

typedef struct AG_ObjectAlloc {
    OVAPI_Class *cls;
    JNIEnv *env;
    uintptr_t objectId;
    uintptr_t arenaId;
    int32_t isArray;
    int64_t size;
} AG_ObjectAlloc;

typedef struct AG_IdValue {
    int32_t id;
    int32_t value; /* execute_condition: taken (0 or 1); execute_switch: the value */
} AG_IdValue;

/* The record handed to the client's dispatch function: it lives on the sender's
 * stack and is valid only during the call. */
typedef struct AG_Event {
    int32_t type;
    AG_TLS *tls;
    union {
        AG_ClassBytes *classBytes; /* class_load_hook */
        OVAPI_Class *cls;          /* class_load */
        struct {
            int64_t start;
            int64_t total;
        } gcData;        /* gc_data */
        int32_t trigger; /* trigger */
        struct {
            JNIEnv *env;
            jclass cls;
        } hylaRegister;       /* hyla_register */
        JNIEnv *env;          /* jvm_init_done */
        int32_t line;         /* line_changed */
        AG_IdValue *idValue;  /* execute_condition, _switch */
        OVAPI_Method *method; /* method_entry, _exit, catch */
        struct {
            const char *start;
            const char *end;
        } monitorDump;
        int32_t count; /* deadlock_graph_start */
        struct {
            int32_t monitor;
            int32_t thread;
        } graph;               /* _add_node, _add_edges */
        AG_ObjectAlloc *alloc; /* object_alloc */
        OVAPI_Thread *thread;  /* thread_start, thread_end */
        struct {
            int32_t flags;
            int64_t time;
        } breakpoint;            /* ctrl_breakpoint_* */
        unsigned char resetFlag; /* ctrl_data_reset_request */
        struct {
            const char *name;
            const char *cause;
        } snapshot;
    } u;
} AG_Event;

typedef int (*AG_DispatchFn)(AG_Event *event);

/* ---- Service table ---------------------------------------------------------------- */

typedef struct OVAPI_Monitor OVAPI_Monitor;

#define OVAPI_INTERFACE_VERSION_1 1

/* A slot the JVM interface in use cannot serve is NULL. */
typedef struct OVAPI_Interface {
    int32_t version;
    jlong (*GetFreeMemory)(JNIEnv *env);
    jlong (*GetTotalMemory)(JNIEnv *env);
    void (*EnableGC)(void);
    void (*DisableGC)(void);
    int (*RunGC)(void);
    int (*CreateSystemThread)(const char *name, int priority, void (*function)(void *));
    int (*SuspendThread)(OVAPI_Thread *thread);
    int (*ResumeThread)(OVAPI_Thread *thread);
    JNIEnv *(*GetCurrentThread)(void);
    int64_t (*GetCurrentThreadCpuTime)(OVAPI_Thread *thread);
    int64_t (*GetThreadCpuTime)(OVAPI_Thread *thread);
    OVAPI_Monitor *(*RawMonitorCreate)(const char *name);
    void (*RawMonitorDestroy)(OVAPI_Monitor *monitor);
    void (*RawMonitorEnter)(OVAPI_Monitor *monitor);
    void (*RawMonitorExit)(OVAPI_Monitor *monitor);
    void (*RawMonitorNotifyAll)(OVAPI_Monitor *monitor);
    void (*RawMonitorWait)(OVAPI_Monitor *monitor, int64_t millis);
    void (*ProfilerExit)(int code);
    const char *(*GetHYLAClass)(void);
    int (*RequestEvent)(int event, void *data);
    int (*GetLoadedClassCount)(void);
} OVAPI_Interface;

/* Analysis functions. */
enum {
    AG_FUNCTION_NONE = 0,
    AG_FUNCTION_PERFORMANCE = 1,
    AG_FUNCTION_COVERAGE = 2
};

/* Named agent locks. */
enum {
    AG_LOCK_AGENT = 0,
    AG_LOCK_SOCKET = 1,
    AG_LOCK_VMSTATE = 2,
    AG_LOCK_SOCKET_READ = 3
};

#ifdef __cplusplus
class OVLog;
#else
typedef struct OVLog OVLog;
#endif

/* ---- Events and suspension ---- */
AG_API int AG_RegisterDll(const char *name, AG_DispatchFn dispatch);
AG_API int AG_RegisterEvent(void *client, int event, int flag);
AG_API int AG_HasListener(int event);
AG_API int AG_DispatchEvent(vmid_ thread, AG_Event *event);
AG_API int AG_DispatchEventTLS(AG_TLS *tls, AG_Event *event);
AG_API void AG_Suspend(vmid_ thread);
AG_API void AG_Resume(void);
AG_API void AG_PreventThreadSuspend(vmid_ thread);
AG_API void AG_AllowThreadSuspend(vmid_ thread);
AG_API int AG_Snapshot(vmid_ thread, const char *name, const char *cause);
AG_API int AG_ProgramStarted(vmid_ thread, int flags, int64_t time);
AG_API int AG_ProgramStopped(vmid_ thread, int flags, int64_t time);
AG_API int AG_ClearData(vmid_ thread, unsigned char flag);

/* ---- Locks ---- */
AG_API int AG_Lock(const char *file, int line, int index);
AG_API void AG_UnLock(const char *file, int line, int index);
AG_API int AG_Locked(int index);
AG_API void AG_LineLock(unsigned int number);
AG_API void AG_LineUnlock(unsigned int number);

/* ---- Tables ---- */
#ifdef __cplusplus
class AG_HashedMethod;
class AG_HashedClass;
struct AG_HashedThread;
#define AG_RECORD(T) T
#else
#define AG_RECORD(T) struct T
#endif
AG_API void AG_AddHashedMethod(AG_RECORD(AG_HashedMethod) * record);
AG_API void AG_AddHashedThread(AG_RECORD(AG_HashedThread) * record);
AG_API OVAPI_ClassListNode *AG_AddHashedClass(AG_RECORD(AG_HashedClass) * record);
AG_API AG_RECORD(AG_HashedMethod) * AG_RemoveHashedMethod(vmid_ key);
AG_API AG_RECORD(AG_HashedThread) * AG_RemoveHashedThread(vmid_ key);
AG_API AG_RECORD(AG_HashedMethod) * AG_GetHashedMethod(vmid_ key);
AG_API AG_RECORD(AG_HashedClass) * AG_GetHashedClass(vmid_ key);
AG_API AG_RECORD(AG_HashedThread) * AG_GetHashedThread(vmid_ key);
AG_API AG_RECORD(AG_HashedThread) * AG_GetHashedThreadByID(vmid_ key);
AG_API int AG_MoveObject(vmid_ oldKey, vmid_ unused, vmid_ newKey);
AG_API AG_Cursor *AG_GetMethods(AG_Cursor *cursor);
AG_API AG_Cursor *AG_GetClasses(AG_Cursor *cursor);
AG_API AG_Cursor *AG_GetThreads(AG_Cursor *cursor);
AG_API AG_RECORD(AG_HashedMethod) * AG_GetHashedMethodByID(int id);
AG_API AG_RECORD(AG_HashedClass) * AG_GetHashedClassByID(int id);
AG_API OVAPI_ClassList *AG_GetClassesByName(const char *name);
AG_API AG_RECORD(AG_HashedClass) * AG_GetHashedClassByName(const char *name);
AG_API AG_RECORD(AG_HashedMethod) *
    AG_GetHashedMethodByName(const char *className, const char *methodName, const char *signature);
AG_API OVAPI_Class *AG_ResolveFakeClass(OVAPI_Class *cls);

/* ---- Per-thread records ---- */
AG_API AG_TLS *AG_GetCurrentTLS(vmid_ thread);
AG_API AG_TLS *AG_GetTLS(vmid_ thread);
AG_API intptr_t AG_GetCurrentClientTLS(vmid_ thread);
AG_API intptr_t AG_GetClientTLS(vmid_ thread);
AG_API void AG_SetClientTLS(vmid_ thread, void *unused, intptr_t value);

/* ---- String cache ---- */
AG_API const char *AG_HashString(const char *text);
AG_API int AG_GetStringCacheSize(void);
AG_API const char **AG_GetStringCacheData(void);
AG_API int AG_GetStringCacheIndex(const char *text);

/* ---- Service table and start-up values ---- */
AG_API OVAPI_Interface *AG_GetOVAPIInterface(void);
AG_API OVLog *AG_GetLog(void);
AG_API const char *AG_GetOrvaneHome(void);
AG_API const char *AG_GetMainClass(void);
AG_API int AG_IsApplication(void);
AG_API int AG_GetNumServerClasses(void);
AG_API char **AG_GetServerClasses(void);
AG_API const char *AG_GetOutputFile(void);
AG_API const char *AG_GetSnapshotDir(void);
AG_API const char *AG_GetProgramName(void);
AG_API int AG_GetOrvaneFunction(void);
AG_API int AG_GetCMPort(void);
AG_API const char *AG_GetSocketValue(void);
AG_API int AG_UseObjAllocBCI(void);
AG_API int AG_GetOvlInputFile(int *out);
AG_API int AG_CreateClassID(void);
AG_API int AG_GetClassID(void);
AG_API int AG_CreateMethodID(void);
AG_API uint32_t AG_GetInstrumentation(void);
AG_API uint32_t AG_SetInstrumentation(uint32_t set, uint32_t clear);
AG_API int AG_SignatureToType(char letter);
AG_API const char *AG_OrvaneClassName(const char *name);

#endif
