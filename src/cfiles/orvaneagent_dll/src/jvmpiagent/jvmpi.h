/*
 * Declares the binary contract between agent and JVM and holds no code of its own. Control runs
 * both ways: the agent calls the JVM through the slots of JVMPI_Interface, and the JVM calls back
 * through NotifyEvent with a JVMPI_Event. The handler has to be in that slot before events are
 * enabled. It reads event_type first, since that number decides which member of the union holds
 * data. Both sides compile against the same memory layout, so field types and order must stay as
 * they are.
 */
#ifndef JVMPI_H
#define JVMPI_H

/* The JVM profiler interface (JVMPI) as the agent uses it: the interface
 * versions, the event numbers, the event record and the interface table the
 * JVM hands out through GetEnv. The table's slot order and the record layouts
 * are those of the published interface; only what the agent, its trace layer
 * and the test host touch is given field names. */

#include <jni.h>

#ifdef __cplusplus
extern "C" {
#endif

// jvmpiGetEnv asks for JVMPI_VERSION_1_1 first and falls back to this one when GetEnv returns a
// negative result.
#define JVMPI_VERSION_1 ((jint)0x10000001)
#define JVMPI_VERSION_1_1 ((jint)0x10000002)
#define JVMPI_VERSION_1_2 ((jint)0x10000003)

// Left incomplete on purpose of typing: an id can be compared and passed on but not dereferenced,
// and it does not mix with jobject without a conversion slot.
struct _jobjectID;
typedef struct _jobjectID *jobjectID;

// NOLINTNEXTLINE(bugprone-reserved-identifier): the interface's own tag name
struct _JVMPI_RawMonitor;
// The agent's monitor operations carry this handle as void * and cast it back before each call.
typedef struct _JVMPI_RawMonitor *JVMPI_RawMonitor;

/* Results of EnableEvent, DisableEvent, RequestEvent and the thread calls. */
#define JVMPI_SUCCESS ((jint)0)
// Positive, so a test for a negative result misses it; requestEvent compares with JVMPI_SUCCESS
// instead and turns the answer into 1 or 0.
#define JVMPI_NOT_AVAILABLE ((jint)1)
#define JVMPI_FAIL ((jint)-1)

/* Thread priorities of CreateSystemThread. */
#define JVMPI_NORMAL_PRIORITY 0
// The numbers are not ordered by urgency: maximum is 1 and minimum is 2, so priorities cannot be
// compared with < or >.
#define JVMPI_MAXIMUM_PRIORITY 1
#define JVMPI_MINIMUM_PRIORITY 2

/* Basic-type codes of an allocation's is_array field. */
#define JVMPI_NORMAL_OBJECT 0
// Marks an array of objects, while 0 is a plain object; 4 to 11 are the type codes of the newarray
// bytecode.
#define JVMPI_CLASS 2
#define JVMPI_BOOLEAN 4
#define JVMPI_CHAR 5
#define JVMPI_FLOAT 6
#define JVMPI_DOUBLE 7
#define JVMPI_BYTE 8
#define JVMPI_SHORT 9
#define JVMPI_INT 10
#define JVMPI_LONG 11

/* Set in an event's type when the event answers a RequestEvent. */
#define JVMPI_REQUESTED_EVENT ((jint)0x10000000)

// Event numbers stay below the JVMPI_REQUESTED_EVENT bit, so a requested class load (42) arrives
// as 0x1000002A and the bit must be masked off before comparing.
#define JVMPI_EVENT_METHOD_ENTRY ((jint)1)
#define JVMPI_EVENT_METHOD_ENTRY2 ((jint)2)
#define JVMPI_EVENT_METHOD_EXIT ((jint)3)
#define JVMPI_EVENT_OBJECT_ALLOC ((jint)4)
#define JVMPI_EVENT_OBJECT_FREE ((jint)5)
#define JVMPI_EVENT_OBJECT_MOVE ((jint)6)
#define JVMPI_EVENT_COMPILED_METHOD_LOAD ((jint)7)
#define JVMPI_EVENT_COMPILED_METHOD_UNLOAD ((jint)8)
#define JVMPI_EVENT_INSTRUCTION_START ((jint)9)
#define JVMPI_EVENT_THREAD_START ((jint)33)
#define JVMPI_EVENT_THREAD_END ((jint)34)
#define JVMPI_EVENT_CLASS_LOAD_HOOK ((jint)35)
#define JVMPI_EVENT_HEAP_DUMP ((jint)37)
#define JVMPI_EVENT_JNI_GLOBALREF_ALLOC ((jint)38)
#define JVMPI_EVENT_JNI_GLOBALREF_FREE ((jint)39)
#define JVMPI_EVENT_JNI_WEAK_GLOBALREF_ALLOC ((jint)40)
#define JVMPI_EVENT_JNI_WEAK_GLOBALREF_FREE ((jint)41)
#define JVMPI_EVENT_CLASS_LOAD ((jint)42)
#define JVMPI_EVENT_CLASS_UNLOAD ((jint)43)
#define JVMPI_EVENT_DATA_DUMP_REQUEST ((jint)44)
#define JVMPI_EVENT_DATA_RESET_REQUEST ((jint)45)
#define JVMPI_EVENT_JVM_INIT_DONE ((jint)46)
#define JVMPI_EVENT_JVM_SHUT_DOWN ((jint)47)
#define JVMPI_EVENT_ARENA_NEW ((jint)48)
#define JVMPI_EVENT_ARENA_DELETE ((jint)49)
#define JVMPI_EVENT_OBJECT_DUMP ((jint)50)
#define JVMPI_EVENT_RAW_MONITOR_CONTENDED_ENTER ((jint)51)
#define JVMPI_EVENT_RAW_MONITOR_CONTENDED_ENTERED ((jint)52)
#define JVMPI_EVENT_RAW_MONITOR_CONTENDED_EXIT ((jint)53)
#define JVMPI_EVENT_MONITOR_CONTENDED_ENTER ((jint)54)
#define JVMPI_EVENT_MONITOR_CONTENDED_ENTERED ((jint)55)
#define JVMPI_EVENT_MONITOR_CONTENDED_EXIT ((jint)56)
#define JVMPI_EVENT_MONITOR_WAIT ((jint)57)
#define JVMPI_EVENT_MONITOR_WAITED ((jint)58)
#define JVMPI_EVENT_MONITOR_DUMP ((jint)59)
#define JVMPI_EVENT_GC_START ((jint)60)
#define JVMPI_EVENT_GC_FINISH ((jint)61)
// Inclusive: an array indexed by event number needs 62 elements, and 0, 10 to 32 and 36 have no
// event defined here.
#define JVMPI_MAX_EVENT_TYPE_VAL ((jint)61)

typedef struct {
    jint lineno;
    jmethodID method_id;
} JVMPI_CallFrame;

// For GetCallTrace the caller sets env_id and supplies frames with room for the requested depth;
// the call returns nothing, so num_frames tells how many were filled.
typedef struct {
    JNIEnv *env_id;
    jint num_frames;
    JVMPI_CallFrame *frames;
} JVMPI_CallTrace;

typedef struct {
    char *field_name;
    char *field_signature;
} JVMPI_Field;

typedef struct {
    char *method_name;
    char *method_signature;
    jint start_lineno;
    jint end_lineno;
    jmethodID method_id;
} JVMPI_Method;

typedef struct {
    jint heap_dump_level;
} JVMPI_HeapDumpArg;

typedef struct {
    jint offset;
    jint lineno;
} JVMPI_Lineno;

// A tagged union: reading a member that does not belong to event_type reinterprets other data.
// Several events share one member, as method entry and exit share method.
typedef struct {
    jint event_type;
    JNIEnv *env_id;
    union {
        struct {
            const char *class_name;
            char *source_name;
            jint num_interfaces;
            jint num_methods;
            JVMPI_Method *methods;
            jint num_static_fields;
            JVMPI_Field *statics;
            jint num_instance_fields;
            JVMPI_Field *instances;
            jobjectID class_id;
        } class_load;
        struct {
            unsigned char *class_data;
            jint class_data_len;
            // The handler fills this and the length below. Replacement bytes must come from
            // malloc_f; for an unchanged class both fields repeat the input data and length.
            unsigned char *new_class_data;
            jint new_class_data_len;
            void *(*malloc_f)(unsigned int);
        } class_load_hook;
        struct {
            jobjectID class_id;
        } class_unload;
        struct {
            jmethodID method_id;
            void *code_addr;
            jint code_size;
            jint lineno_table_size;
            JVMPI_Lineno *lineno_table;
        } compiled_method_load;
        struct {
            jmethodID method_id;
        } compiled_method_unload;
        struct {
            jmethodID method_id;
            jint offset;
            // No field tells which arm is valid; that follows from the bytecode found at offset in
            // the method.
            union {
                struct {
                    jboolean is_true;
                } if_info;
                // A key outside low to hi takes the default branch. With low 1 and hi 3, key 2
                // picks entry 2 - 1 = 1, and key 5 the default.
                struct {
                    jint key;
                    jint low;
                    jint hi;
                } tableswitch_info;
                struct {
                    jint chosen_pair_index;
                    jboolean is_default;
                } lookupswitch_info;
            } u;
        } instruction;
        struct {
            jint dump_level;
            char *begin;
            char *end;
            jint num_traces;
            JVMPI_CallTrace *traces;
        } heap_dump;
        struct {
            jobjectID obj_id;
            jobject ref_id;
        } jni_globalref_alloc;
        // Only the reference comes back, so whoever needs the object must have kept it from the
        // allocation event.
        struct {
            jobject ref_id;
        } jni_globalref_free;
        struct {
            jmethodID method_id;
        } method;
        struct {
            jmethodID method_id;
            jobjectID obj_id;
        } method_entry2;
        // Read is_array before class_id: for an array of a basic type there is no class to look
        // up.
        struct {
            jint arena_id;
            jobjectID class_id;
            jint is_array;
            jint size;
            jobjectID obj_id;
        } obj_alloc;
        struct {
            jobjectID obj_id;
        } obj_free;
        // An object's id changes here, so records keyed by obj_id must move to new_obj_id or later
        // events will not find them.
        struct {
            jint arena_id;
            jobjectID obj_id;
            jint new_arena_id;
            jobjectID new_obj_id;
        } obj_move;
        struct {
            jint arena_id;
            const char *arena_name;
        } new_arena;
        // Objects still in the arena die with it without separate free events, so they have to be
        // tracked by arena_id.
        struct {
            jint arena_id;
        } delete_arena;
        // thread_env_id belongs to the thread described; with a requested event it can differ from
        // the outer env_id.
        struct {
            char *thread_name;
            char *group_name;
            char *parent_name;
            jobjectID thread_id;
            JNIEnv *thread_env_id;
        } thread_start;
        struct {
            char *begin;
            char *end;
            jint num_traces;
            JVMPI_CallTrace *traces;
            // Runs parallel to traces: entry i is the status of the thread in traces[i], for
            // num_traces entries.
            jint *threads_status;
        } monitor_dump;
        struct {
            jint data_len;
            char *data;
        } object_dump;
        struct {
            char *name;
            JVMPI_RawMonitor id;
        } raw_monitor;
        struct {
            jobjectID object;
        } monitor;
        struct {
            jobjectID object;
            jlong timeout;
        } monitor_wait;
        struct {
            jlong used_objects;
            jlong used_object_space;
            jlong total_object_space;
        } gc_info;
    } u;
} JVMPI_Event;

/* The interface table: a version word and 29 function slots, in this order. */
typedef struct {
    jint version;
    // The one slot the agent writes. JVMPI_OnLoad sets it in the JVM's own table, before the trace
    // layer may replace the pointer it works with.
    void (*NotifyEvent)(JVMPI_Event *event);
    jint (*EnableEvent)(jint event_type, void *arg);
    jint (*DisableEvent)(jint event_type, void *arg);
    jint (*RequestEvent)(jint event_type, void *arg);
    void (*GetCallTrace)(JVMPI_CallTrace *trace, jint depth);
    void (*ProfilerExit)(jint code);
    JVMPI_RawMonitor (*RawMonitorCreate)(char *name);
    void (*RawMonitorEnter)(JVMPI_RawMonitor monitor);
    void (*RawMonitorExit)(JVMPI_RawMonitor monitor);
    // Returns nothing, so waitMonitor has no interrupt to report and answers false.
    void (*RawMonitorWait)(JVMPI_RawMonitor monitor, jlong millis);
    void (*RawMonitorNotifyAll)(JVMPI_RawMonitor monitor);
    void (*RawMonitorDestroy)(JVMPI_RawMonitor monitor);
    // May be null; agentFillJvmpiInterface tests it before making it the CPU timer.
    jlong (*GetCurrentThreadCpuTime)(void);
    // suspendThread disables GC before this call and resumeThread enables it after ResumeThread,
    // so the two must be paired.
    void (*SuspendThread)(JNIEnv *env);
    void (*ResumeThread)(JNIEnv *env);
    jint (*GetThreadStatus)(JNIEnv *env);
    jboolean (*ThreadHasRun)(JNIEnv *env);
    jint (*CreateSystemThread)(char *name, jint priority, void (*function)(void *));
    // Used only when both storage slots are present; otherwise JVMPI_OnLoad selects the native
    // thread store.
    void (*SetThreadLocalStorage)(JNIEnv *env, void *ptr);
    void *(*GetThreadLocalStorage)(JNIEnv *env);
    void (*DisableGC)(void);
    void (*EnableGC)(void);
    void (*RunGC)(void);
    // Can return null, in which case requestEvent gives up with 0 rather than request an event for
    // no thread.
    jobjectID (*GetThreadObject)(JNIEnv *env);
    jobjectID (*GetMethodClass)(jmethodID method);
    jobject (*jobjectID2jobject)(jobjectID id);
    jobjectID (*jobject2jobjectID)(jobject object);
    // results needs room for count entries, one status per thread in envs.
    void (*SuspendThreadList)(jint count, JNIEnv **envs, jint *results);
    void (*ResumeThreadList)(jint count, JNIEnv **envs, jint *results);
} JVMPI_Interface;

#ifdef __cplusplus
}
#endif

#endif
