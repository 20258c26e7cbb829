// A JVMTI agent that writes what the fixtures' original code does, as the
// instrumented code's Probe writes it: "enter C.m(D)", "exit C.m(D)" for a
// normal return, and "line C.m(D) N" each time an instruction at which a line
// of the line-number table begins runs (a breakpoint on each such pc, the line
// of the table's last entry there). Only the classes of the fixtures' class
// files (their names begin with "Fx") are traced. InstrumentHarness.mark(String) writes its text into the trace.
// Options: the trace file.

#include <jvmti.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

jvmtiEnv *jvmti = nullptr;
FILE *trace = nullptr;
bool methodEvents = false;

std::string className(jclass c)
{
    char *sig = nullptr;
    if (jvmti->GetClassSignature(c, &sig, nullptr) != JVMTI_ERROR_NONE)
        return "";
    std::string s = sig;
    jvmti->Deallocate(reinterpret_cast<unsigned char *>(sig));
    if (s.size() > 2 && s[0] == 'L')
        s = s.substr(1, s.size() - 2);
    return s;
}

// The fixtures' own classes: not the hidden classes the JVM spins for their
// lambdas (named after them, with a "." that no class file name has).
bool traced(const std::string &name)
{
    return name.compare(0, 2, "Fx") == 0 && name.find('.') == std::string::npos;
}

// "C.m(D)", or "" for a method of a class that is not traced.
std::string methodName(jmethodID m)
{
    jclass c = nullptr;
    if (jvmti->GetMethodDeclaringClass(m, &c) != JVMTI_ERROR_NONE)
        return "";
    std::string cls = className(c);
    if (!traced(cls))
        return "";
    char *name = nullptr, *sig = nullptr;
    if (jvmti->GetMethodName(m, &name, &sig, nullptr) != JVMTI_ERROR_NONE)
        return "";
    std::string s = cls + "." + name + sig;
    jvmti->Deallocate(reinterpret_cast<unsigned char *>(name));
    jvmti->Deallocate(reinterpret_cast<unsigned char *>(sig));
    return s;
}

void JNICALL onClassPrepare(jvmtiEnv *, JNIEnv *, jthread, jclass c)
{
    if (!traced(className(c)))
        return;
    jint count = 0;
    jmethodID *methods = nullptr;
    if (jvmti->GetClassMethods(c, &count, &methods) != JVMTI_ERROR_NONE)
        return;
    for (jint i = 0; i < count; ++i) {
        jint entries = 0;
        jvmtiLineNumberEntry *table = nullptr;
        if (jvmti->GetLineNumberTable(methods[i], &entries, &table) != JVMTI_ERROR_NONE)
            continue;
        for (jint k = 0; k < entries; ++k) {
            jvmtiError e = jvmti->SetBreakpoint(methods[i], table[k].start_location);
            if (e != JVMTI_ERROR_NONE && e != JVMTI_ERROR_DUPLICATE)
                fprintf(stderr, "trace agent: SetBreakpoint failed: %d\n", e);
        }
        jvmti->Deallocate(reinterpret_cast<unsigned char *>(table));
    }
    jvmti->Deallocate(reinterpret_cast<unsigned char *>(methods));
}

void JNICALL onBreakpoint(jvmtiEnv *, JNIEnv *, jthread, jmethodID m, jlocation at)
{
    jint entries = 0;
    jvmtiLineNumberEntry *table = nullptr;
    if (jvmti->GetLineNumberTable(m, &entries, &table) != JVMTI_ERROR_NONE)
        return;
    int line = -1;
    for (jint k = 0; k < entries; ++k)
        if (table[k].start_location == at)
            line = table[k].line_number;
    jvmti->Deallocate(reinterpret_cast<unsigned char *>(table));
    std::string name = methodName(m);
    if (!name.empty())
        fprintf(trace, "line %s %d\n", name.c_str(), line);
}

void JNICALL onMethodEntry(jvmtiEnv *, JNIEnv *, jthread, jmethodID m)
{
    std::string name = methodName(m);
    if (!name.empty())
        fprintf(trace, "enter %s\n", name.c_str());
}

void JNICALL onMethodExit(jvmtiEnv *, JNIEnv *, jthread, jmethodID m, jboolean popped, jvalue)
{
    if (popped)
        return;
    std::string name = methodName(m);
    if (!name.empty())
        fprintf(trace, "exit %s\n", name.c_str());
}

} // namespace

extern "C" JNIEXPORT void JNICALL Java_InstrumentHarness_mark(JNIEnv *env, jclass, jstring text)
{
    // Method events from the first mark on: the JVM's own start-up is not traced.
    if (!methodEvents) {
        methodEvents = true;
        jvmti->SetEventNotificationMode(JVMTI_ENABLE, JVMTI_EVENT_METHOD_ENTRY, nullptr);
        jvmti->SetEventNotificationMode(JVMTI_ENABLE, JVMTI_EVENT_METHOD_EXIT, nullptr);
    }
    const char *s = env->GetStringUTFChars(text, nullptr);
    fprintf(trace, "%s\n", s);
    fflush(trace);
    env->ReleaseStringUTFChars(text, s);
}

extern "C" JNIEXPORT jint JNICALL Agent_OnLoad(JavaVM *vm, char *options, void *)
{
    if (options == nullptr ||
        vm->GetEnv(reinterpret_cast<void **>(&jvmti), JVMTI_VERSION_1_2) != JNI_OK)
        return 1;
    trace = fopen(options, "w");
    if (trace == nullptr)
        return 1;
    jvmtiCapabilities caps;
    memset(&caps, 0, sizeof caps);
    caps.can_generate_breakpoint_events = 1;
    caps.can_get_line_numbers = 1;
    caps.can_generate_method_entry_events = 1;
    caps.can_generate_method_exit_events = 1;
    if (jvmti->AddCapabilities(&caps) != JVMTI_ERROR_NONE)
        return 1;
    jvmtiEventCallbacks cb;
    memset(&cb, 0, sizeof cb);
    cb.ClassPrepare = onClassPrepare;
    cb.Breakpoint = onBreakpoint;
    cb.MethodEntry = onMethodEntry;
    cb.MethodExit = onMethodExit;
    jvmti->SetEventCallbacks(&cb, sizeof cb);
    jvmti->SetEventNotificationMode(JVMTI_ENABLE, JVMTI_EVENT_CLASS_PREPARE, nullptr);
    jvmti->SetEventNotificationMode(JVMTI_ENABLE, JVMTI_EVENT_BREAKPOINT, nullptr);
    return 0;
}

extern "C" JNIEXPORT void JNICALL Agent_OnUnload(JavaVM *)
{
    if (trace != nullptr)
        fclose(trace);
}
