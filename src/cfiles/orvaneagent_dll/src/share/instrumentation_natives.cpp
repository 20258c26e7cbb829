// The instrumentation natives. They sit on the hottest paths of the analysed
// program, so each builds its event on the stack, finds the thread's record in
// thread-local storage, tests the listener flag before it touches the suspend
// monitor, and allocates nothing.

#include <string.h>

#include "agent.h"
#include "instrumentation_natives.h"

namespace {

// Allocations reported by instrumented code carry no details: the object is not
// passed on. Never written, so sharing it between threads is safe.
AG_ObjectAlloc emptyAllocation;

// Serves the trace lines and the registration event, which need only the record and not whether
// the caller owns it.
inline AG_TLS *tlsOf(JNIEnv *env)
{
    return AG_GetCurrentTLS((vmid_)env);
}

// The calling thread's record, with whether it owns it (for the dispatch).
struct OwnRecord : AgentOwnRecord {
    // Looks the record up once and keeps tls and owned together, so one native call uses the same
    // pair for any write to the record and for the dispatch.
    explicit OwnRecord(JNIEnv *env) : AgentOwnRecord(agentCurrentRecord((vmid_)env)) {}
};

// The jlong that instrumented code passes is the address of an AG_HashedMethod record, not a
// method number. It is cast unchecked, so the record must outlive the code that carries its
// address.
inline OVAPI_Method *methodOf(jlong method)
{
    AG_HashedMethod *record = (AG_HashedMethod *)(intptr_t)method;
    // The test is needed because data lies behind the base class part: a null record would
    // otherwise yield a small non-null address. A handle of 0 thus becomes a null method in the
    // event.
    return record != nullptr ? &record->data : nullptr;
}

// The natives' events are all of the 30 ids: no range check.
inline void send(const OwnRecord &own, AG_Event *event)
{
    agentSendEvent(own.tls, event, own.owned);
}

// Common path of the entry, exit and catch natives. Only the type and the union member that
// belongs to it are set; the rest of the event stays uninitialised, which saves clearing it on
// each call.
void sendMethod(JNIEnv *env, int type, jlong method, bool entry)
{
    AG_Event event;
    event.type = type;
    event.u.method = methodOf(method);
    OwnRecord own(env);
    // The reset comes before the send, so a client handling the entry event finds scratch at 0.
    // Exit and catch events leave the value alone.
    if (entry)
        own.tls->scratch = 0;
    send(own, &event);
}

void sendAllocation(JNIEnv *env)
{
    AG_Event event;
    event.type = AG_EVENT_OBJECT_ALLOC;
    // The shared record has static storage and is therefore all zero: clients see a null cls, a
    // size of 0 and isArray 0.
    event.u.alloc = &emptyAllocation;
    // The temporary OwnRecord lives until the end of the full expression, so the reference that
    // send takes stays valid throughout the dispatch.
    send(OwnRecord(env), &event);
}

// Keeps null pointers away from the string conversions of the log format.
const char *orNull(const char *text)
{
    return text != nullptr ? text : "(null)";
}

// Logs a native called with a method handle. The handle, the declaring class and each string may
// be null on their own, so a handle of 0 prints as (null).(null)(null).
void traceMethod(JNIEnv *env, jclass cls, const char *native, jlong method)
{
    OVAPI_Method *m = methodOf(method);
    const char *className =
        m != nullptr && m->declaringClass != nullptr ? m->declaringClass->name : nullptr;
    // Name and signature need no separator, because a JVM method signature begins with its own
    // parenthesis: class a/B, name run and signature ()V print as a/B.run()V.
    agentLog("hylafuncs", 1, "hylafuncs: %p %s(%p, %p, %p): (%<utf8:s>.%<utf8:s>%<utf8:s>)\n",
             (void *)tlsOf(env), native, (void *)env, (void *)cls, (void *)(intptr_t)method,
             orNull(className), orNull(m != nullptr ? m->name : nullptr),
             orNull(m != nullptr ? m->signature : nullptr));
}

} // namespace

// ---- Plain natives ------------------------------------------------------------------

AG_API void JNICALL AG_NATIVE(methodEntry0)(JNIEnv *env, jclass, jlong method)
{
    sendMethod(env, AG_EVENT_METHOD_ENTRY, method, true);
}

AG_API void JNICALL AG_NATIVE(methodExit0)(JNIEnv *env, jclass, jlong method)
{
    sendMethod(env, AG_EVENT_METHOD_EXIT, method, false);
}

AG_API void JNICALL AG_NATIVE(methodExitException0)(JNIEnv *env, jclass, jlong method)
{
    // Sends the same event as a normal exit, so a client cannot tell from the event that the
    // method was left by an exception.
    sendMethod(env, AG_EVENT_METHOD_EXIT, method, false);
}

AG_API void JNICALL AG_NATIVE(methodEntryEncapsulated0)(JNIEnv *env, jclass, jlong method)
{
    // Differs from methodEntry0 only in the Java name it is bound to: same event, same reset of
    // scratch.
    sendMethod(env, AG_EVENT_METHOD_ENTRY, method, true);
}

AG_API void JNICALL AG_NATIVE(methodExitEncapsulated0)(JNIEnv *env, jclass, jlong method)
{
    sendMethod(env, AG_EVENT_METHOD_EXIT, method, false);
}

AG_API void JNICALL AG_NATIVE(catchException0)(JNIEnv *env, jclass, jlong method)
{
    // Passes false because the method is still running: the scratch value set since its entry must
    // survive.
    sendMethod(env, AG_EVENT_CATCH_EXCEPTION, method, false);
}

AG_API void JNICALL AG_NATIVE(lineExecute0)(JNIEnv *env, jclass, jint line)
{
    AG_Event event;
    event.type = AG_EVENT_LINE_CHANGED;
    // Keeps the low 16 bits, the width of a line number in a class file: 65537 becomes 1 and -1
    // becomes 65535.
    event.u.line = (int32_t)((uint32_t)line & 0xFFFFu);
    send(OwnRecord(env), &event);
}

AG_API void JNICALL AG_NATIVE(executeCondition0)(JNIEnv *env, jclass, jint id, jboolean taken)
{
    // Any non-zero jboolean counts as taken, so clients get exactly 0 or 1 even if 2 is passed.
    AG_IdValue value = {id, taken != JNI_FALSE ? 1 : 0};
    AG_Event event;
    event.type = AG_EVENT_EXECUTE_CONDITION;
    // Points into this stack frame, so a client that needs the pair later must copy it before its
    // dispatch function returns.
    event.u.idValue = &value;
    send(OwnRecord(env), &event);
}

AG_API void JNICALL AG_NATIVE(executeSwitch0)(JNIEnv *env, jclass, jint id, jint chosen)
{
    // The switch value goes through unchanged, negative values included.
    AG_IdValue value = {id, chosen};
    AG_Event event;
    event.type = AG_EVENT_EXECUTE_SWITCH;
    event.u.idValue = &value;
    send(OwnRecord(env), &event);
}

AG_API void JNICALL AG_NATIVE(executeTrigger0)(JNIEnv *env, jclass, jint id)
{
    AG_Event event;
    event.type = AG_EVENT_TRIGGER;
    event.u.trigger = id;
    send(OwnRecord(env), &event);
}

AG_API void JNICALL AG_NATIVE(newObject0)(JNIEnv *env, jclass, jobject)
{
    sendAllocation(env);
}

AG_API void JNICALL AG_NATIVE(newArray0)(JNIEnv *env, jclass, jobject)
{
    // Sends the same event as newObject0; with the shared empty record a client cannot tell an
    // array from an object.
    sendAllocation(env);
}

// ---- Traced twins: one log line, then the plain native -----------------------------------

AG_API void JNICALL AG_NATIVE(dbg_lineExecute)(JNIEnv *env, jclass cls, jint line)
{
    // Masked like the value in the event, so log and client show the same line number.
    agentLog("hylafuncs", 1, "hylafuncs: %p lineExecute0(%p, %p, %d)\n", (void *)tlsOf(env),
             (void *)env, (void *)cls, (int)((uint32_t)line & 0xFFFFu));
    AG_NATIVE(lineExecute0)(env, cls, line);
}

AG_API void JNICALL AG_NATIVE(dbg_executeCondition)(JNIEnv *env, jclass cls, jint id,
                                                    jboolean taken)
{
    // Logs the raw jboolean, whereas the event carries it reduced to 0 or 1.
    agentLog("hylafuncs", 1, "hylafuncs: %p executeCondition(%p, %p, %d, %d)\n", (void *)tlsOf(env),
             (void *)env, (void *)cls, (int)id, (int)taken);
    AG_NATIVE(executeCondition0)(env, cls, id, taken);
}

AG_API void JNICALL AG_NATIVE(dbg_executeSwitch)(JNIEnv *env, jclass cls, jint id, jint value)
{
    agentLog("hylafuncs", 1, "hylafuncs: %p executeSwitch0(%p, %p, %d, %d)\n", (void *)tlsOf(env),
             (void *)env, (void *)cls, (int)id, (int)value);
    AG_NATIVE(executeSwitch0)(env, cls, id, value);
}

AG_API void JNICALL AG_NATIVE(dbg_executeTrigger)(JNIEnv *env, jclass cls, jint id)
{
    agentLog("hylafuncs", 1, "hylafuncs: %p executeTrigger0(%p, %p, %ld)\n", (void *)tlsOf(env),
             (void *)env, (void *)cls, (long)id);
    AG_NATIVE(executeTrigger0)(env, cls, id);
}

AG_API void JNICALL AG_NATIVE(dbg_methodEntry)(JNIEnv *env, jclass cls, jlong method)
{
    traceMethod(env, cls, "methodEntry0", method);
    AG_NATIVE(methodEntry0)(env, cls, method);
}

AG_API void JNICALL AG_NATIVE(dbg_methodExit)(JNIEnv *env, jclass cls, jlong method)
{
    traceMethod(env, cls, "methodExit0", method);
    AG_NATIVE(methodExit0)(env, cls, method);
}

AG_API void JNICALL AG_NATIVE(dbg_methodEntryEncapsulated)(JNIEnv *env, jclass cls, jlong method)
{
    // A handle of 0 gets a short line here instead of three (null) texts. The event is sent either
    // way, with a null method.
    if (method != 0)
        traceMethod(env, cls, "methodEntryEncapsulated0", method);
    else
        agentLog("hylafuncs", 1, "hylafuncs: %p methodEntryEncapsulated0()\n", (void *)tlsOf(env));
    AG_NATIVE(methodEntryEncapsulated0)(env, cls, method);
}

AG_API void JNICALL AG_NATIVE(dbg_methodExitEncapsulated)(JNIEnv *env, jclass cls, jlong method)
{
    if (method != 0)
        traceMethod(env, cls, "methodExitEncapsulated0", method);
    else
        agentLog("hylafuncs", 1, "hylafuncs: %p methodExitEncapsulated0()\n", (void *)tlsOf(env));
    AG_NATIVE(methodExitEncapsulated0)(env, cls, method);
}

AG_API void JNICALL AG_NATIVE(dbg_methodExitException)(JNIEnv *env, jclass cls, jlong method)
{
    traceMethod(env, cls, "methodExitException0", method);
    AG_NATIVE(methodExitException0)(env, cls, method);
}

AG_API void JNICALL AG_NATIVE(dbg_catchException)(JNIEnv *env, jclass cls, jlong method)
{
    traceMethod(env, cls, "catchException0", method);
    AG_NATIVE(catchException0)(env, cls, method);
}

AG_API void JNICALL AG_NATIVE(dbg_newObject)(JNIEnv *env, jclass cls, jobject object)
{
    // The reference appears only in this log line; the plain native ignores its object argument.
    agentLog("hylafuncs", 1, "hylafuncs: %p newObject0(%p, %p, %p)\n", (void *)tlsOf(env),
             (void *)env, (void *)cls, (void *)object);
    AG_NATIVE(newObject0)(env, cls, object);
}

AG_API void JNICALL AG_NATIVE(dbg_newArray)(JNIEnv *env, jclass cls, jobject object)
{
    agentLog("hylafuncs", 1, "hylafuncs: %p newArray0(%p, %p, %p)\n", (void *)tlsOf(env),
             (void *)env, (void *)cls, (void *)object);
    AG_NATIVE(newArray0)(env, cls, object);
}

// ---- Registration ------------------------------------------------------------------------

namespace {

// The casts drop const for the char pointers of JNINativeMethod and erase the function type, so
// the compiler cannot check a signature against its function.
#define ROW(name, signature, function)                                                             \
    {                                                                                              \
        (char *)(name), (char *)(signature), (void *)AG_NATIVE(function)                           \
    }

// Each signature must match the parameters after env and class: (IZ)V stands for the jint id and
// jboolean taken of executeCondition0.
const JNINativeMethod mainPlain[] = {
    ROW("methodEntry0", "(J)V", methodEntry0),
    ROW("methodExit0", "(J)V", methodExit0),
    ROW("methodExitException0", "(J)V", methodExitException0),
    ROW("methodEntryEncapsulated0", "(J)V", methodEntryEncapsulated0),
    ROW("methodExitEncapsulated0", "(J)V", methodExitEncapsulated0),
    ROW("catchException0", "(J)V", catchException0),
    ROW("lineExecute0", "(I)V", lineExecute0),
    ROW("executeCondition0", "(IZ)V", executeCondition0),
    ROW("executeSwitch0", "(II)V", executeSwitch0),
    ROW("executeTrigger0", "(I)V", executeTrigger0),
};

// Binds the same Java names and signatures to the traced twins. Keep it the same length as
// mainPlain, since agentMainNatives takes the count for both tables from that one.
const JNINativeMethod mainTraced[] = {
    ROW("methodEntry0", "(J)V", dbg_methodEntry),
    ROW("methodExit0", "(J)V", dbg_methodExit),
    ROW("methodExitException0", "(J)V", dbg_methodExitException),
    ROW("methodEntryEncapsulated0", "(J)V", dbg_methodEntryEncapsulated),
    ROW("methodExitEncapsulated0", "(J)V", dbg_methodExitEncapsulated),
    ROW("catchException0", "(J)V", dbg_catchException),
    ROW("lineExecute0", "(I)V", dbg_lineExecute),
    ROW("executeCondition0", "(IZ)V", dbg_executeCondition),
    ROW("executeSwitch0", "(II)V", dbg_executeSwitch),
    ROW("executeTrigger0", "(I)V", dbg_executeTrigger),
};

const JNINativeMethod allocationPlain[] = {
    ROW("newObject0", "(Ljava/lang/Object;)V", newObject0),
    ROW("newArray0", "(Ljava/lang/Object;)V", newArray0),
};

// Must stay as long as allocationPlain, whose size is reported for both tables.
const JNINativeMethod allocationTraced[] = {
    ROW("newObject0", "(Ljava/lang/Object;)V", dbg_newObject),
    ROW("newArray0", "(Ljava/lang/Object;)V", dbg_newArray),
};

#undef ROW

// Static boolean fields that the instrumentation class must declare; agentRegisterMainNatives sets
// both and ends fatally if one is missing.
const char *const flagFields[] = {"send_events", "send_allocs"};

// Describes a pending Java exception on standard error after its message.
bool reportException(JNIEnv *env, int message)
{
    // Without a pending exception nothing is printed, so callers may call this after any JNI
    // failure and then report their own error.
    if (!env->ExceptionCheck())
        return false;
    UT_Error(ag_messages, message);
    env->ExceptionDescribe();
    env->ExceptionClear();
    return true;
}

// Returns a local reference that the caller must delete. There is no return after the last
// UT_Fatal, so the function relies on that call not coming back.
jclass findInstrumentationClass(JNIEnv *env)
{
    if (env == nullptr)
        UT_Fatal(2, ag_messages, ag_setup_no_env);
    // The slot is null when the JVM interface in use cannot serve it; the built-in default name is
    // used then.
    const char *name = agentInterface.GetHYLAClass != nullptr ? agentInterface.GetHYLAClass()
                                                              : AG_DEFAULT_BCI_CLASS;
    jclass cls = env->FindClass(name);
    if (cls != nullptr)
        return cls;
    // Clears the exception left by FindClass first, because most JNI calls are not allowed while
    // one is pending and the property logging below is handed env.
    reportException(env, ag_agent_class_ex);
    if (agentLevelOf("error") != 0) {
        agentLog("error", 1, "error: unable to find Orvane class %<utf8:s>\n", name);
        logJavaProperty(env, "error", "sun.boot.class.path");
        logJavaProperty(env, "error", "java.class.path");
    }
    UT_Fatal(2, ag_messages, ag_agent_class_err);
}

void registerRows(JNIEnv *env, jclass cls, const JNINativeMethod *rows, int count)
{
    // Fails, for example, when the class has no native method of a given name and signature; the
    // JVM then leaves an exception pending, which is described before the fatal exit.
    if (env->RegisterNatives(cls, rows, count) != JNI_OK) {
        reportException(env, ag_reg_native_ex);
        UT_Fatal(2, ag_messages, ag_reg_native_err);
    }
}

bool tracedNatives()
{
    // Read at registration only. The choice is fixed in the bound functions, so the plain natives
    // need no trace test, and a later change of level has no effect until they are registered
    // again.
    return agent.hylafuncsLevel != 0;
}

} // namespace

const JNINativeMethod *agentMainNatives(bool traced, int *count)
{
    *count = (int)(sizeof mainPlain / sizeof mainPlain[0]);
    return traced ? mainTraced : mainPlain;
}

const JNINativeMethod *agentAllocationNatives(bool traced, int *count)
{
    *count = (int)(sizeof allocationPlain / sizeof allocationPlain[0]);
    return traced ? allocationTraced : allocationPlain;
}

// The order matters: natives are bound first, then the flag fields are raised, then clients are
// told. Raising the flags earlier would announce natives that are not bound yet.
void agentRegisterMainNatives(JNIEnv *env, AG_TLS *tls)
{
    jclass cls = findInstrumentationClass(env);
    // Without this bit no native is bound and no flag is set, but the class must still exist and
    // the register event is still sent.
    if ((agent.instrumentation & AG_INSTRUMENT_NATIVES) != 0) {
        int count = 0;
        const JNINativeMethod *rows = agentMainNatives(tracedNatives(), &count);
        registerRows(env, cls, rows, count);
        for (const char *name : flagFields) {
            jfieldID field = env->GetStaticFieldID(cls, name, "Z");
            if (field == nullptr) {
                reportException(env, ag_get_field_ex);
                UT_Fatal(2, ag_messages, ag_get_field_err);
            }
            env->SetStaticBooleanField(cls, field, JNI_TRUE);
        }
    }
    AG_Event event;
    // Cleared in full, unlike in the hot natives, as this runs only at registration.
    memset(&event, 0, sizeof event);
    event.type = AG_EVENT_HYLA_REGISTER;
    event.u.hylaRegister.env = env;
    event.u.hylaRegister.cls = cls;
    // Uses the caller's record if there is one, else looks it up. The class in the event is a
    // local reference deleted right after, so a client that keeps it needs a global reference of
    // its own.
    agentSendEvent(tls != nullptr ? tls : tlsOf(env), &event, false);
    env->DeleteLocalRef(cls);
}

// Binds the allocation natives only: it ignores the thread record, sends no event and sets no
// flag, as send_allocs is already raised by agentRegisterMainNatives.
void agentRegisterAllocationNatives(JNIEnv *env, AG_TLS *)
{
    jclass cls = findInstrumentationClass(env);
    if ((agent.instrumentation & AG_INSTRUMENT_NATIVES) != 0) {
        int count = 0;
        const JNINativeMethod *rows = agentAllocationNatives(tracedNatives(), &count);
        registerRows(env, cls, rows, count);
    }
    env->DeleteLocalRef(cls);
}
