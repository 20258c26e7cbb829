#ifndef INSTRUMENTATION_NATIVES_H
#define INSTRUMENTATION_NATIVES_H

// The static natives that instrumented code calls, and their binding to the
// instrumentation class. Each native turns into one agent event dispatched on
// the calling thread. The plain natives are also exported under the JNI names
// of com.vrel.orvane.agentinfo.AgentInfo, so the JVM can bind them itself
// before registration; the traced "dbg_" twins are bound only by registration.

#include <jni.h>

#include "ov_api.h"

// Instrumentation-mask bits that ask for the natives (performance 0x08,
// coverage 0x40).
#define AG_INSTRUMENT_NATIVES 0x48u

// Binds the ten method, line, condition, switch, trigger and catch natives to
// the instrumentation class, sets its "send_events" and "send_allocs" flags,
// then dispatches hyla_register with the environment and the class. A NULL
// environment, a missing class, native or field ends the process (status 2).
void agentRegisterMainNatives(JNIEnv *env, AG_TLS *tls);

// Binds newObject0 and newArray0 (JVMTI only, before the main table). Fails
// like agentRegisterMainNatives; dispatches nothing.
void agentRegisterAllocationNatives(JNIEnv *env, AG_TLS *tls);

// The rows of the two registration tables, plain or traced, for the tests.
const JNINativeMethod *agentMainNatives(bool traced, int *count);
const JNINativeMethod *agentAllocationNatives(bool traced, int *count);

#define AG_NATIVE(name) Java_com_vrel_orvane_agentinfo_AgentInfo_##name

AG_API void JNICALL AG_NATIVE(methodEntry0)(JNIEnv *env, jclass cls, jlong method);
AG_API void JNICALL AG_NATIVE(methodExit0)(JNIEnv *env, jclass cls, jlong method);
AG_API void JNICALL AG_NATIVE(methodExitException0)(JNIEnv *env, jclass cls, jlong method);
AG_API void JNICALL AG_NATIVE(methodEntryEncapsulated0)(JNIEnv *env, jclass cls, jlong method);
AG_API void JNICALL AG_NATIVE(methodExitEncapsulated0)(JNIEnv *env, jclass cls, jlong method);
AG_API void JNICALL AG_NATIVE(catchException0)(JNIEnv *env, jclass cls, jlong method);
AG_API void JNICALL AG_NATIVE(lineExecute0)(JNIEnv *env, jclass cls, jint line);
AG_API void JNICALL AG_NATIVE(executeCondition0)(JNIEnv *env, jclass cls, jint id, jboolean taken);
AG_API void JNICALL AG_NATIVE(executeSwitch0)(JNIEnv *env, jclass cls, jint id, jint value);
AG_API void JNICALL AG_NATIVE(executeTrigger0)(JNIEnv *env, jclass cls, jint id);
AG_API void JNICALL AG_NATIVE(newObject0)(JNIEnv *env, jclass cls, jobject object);
AG_API void JNICALL AG_NATIVE(newArray0)(JNIEnv *env, jclass cls, jobject object);

AG_API void JNICALL AG_NATIVE(dbg_lineExecute)(JNIEnv *env, jclass cls, jint line);
AG_API void JNICALL AG_NATIVE(dbg_executeCondition)(JNIEnv *env, jclass cls, jint id,
                                                    jboolean taken);
AG_API void JNICALL AG_NATIVE(dbg_executeSwitch)(JNIEnv *env, jclass cls, jint id, jint value);
AG_API void JNICALL AG_NATIVE(dbg_executeTrigger)(JNIEnv *env, jclass cls, jint id);
AG_API void JNICALL AG_NATIVE(dbg_methodEntry)(JNIEnv *env, jclass cls, jlong method);
AG_API void JNICALL AG_NATIVE(dbg_methodExit)(JNIEnv *env, jclass cls, jlong method);
AG_API void JNICALL AG_NATIVE(dbg_methodEntryEncapsulated)(JNIEnv *env, jclass cls, jlong method);
AG_API void JNICALL AG_NATIVE(dbg_methodExitEncapsulated)(JNIEnv *env, jclass cls, jlong method);
AG_API void JNICALL AG_NATIVE(dbg_methodExitException)(JNIEnv *env, jclass cls, jlong method);
AG_API void JNICALL AG_NATIVE(dbg_catchException)(JNIEnv *env, jclass cls, jlong method);
AG_API void JNICALL AG_NATIVE(dbg_newObject)(JNIEnv *env, jclass cls, jobject object);
AG_API void JNICALL AG_NATIVE(dbg_newArray)(JNIEnv *env, jclass cls, jobject object);

#endif
