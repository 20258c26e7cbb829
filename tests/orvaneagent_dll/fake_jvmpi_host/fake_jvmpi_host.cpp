// A fake JVMPI host: a program that starts a real JDK through the invocation
// interface (so JNI, class loading and native registration are real) and
// hands the agent's JVMPI event source a JVMPI interface of its own. The
// interface records what the agent asks of it (EnableEvent, CreateSystemThread)
// and sends the agent JVMPI events on behalf of JvmpiProgram, whose natives
// live in this program. Every agent event the source dispatches is printed as
// one "event ..." line on standard output.
//
// usage: fake_jvmpi_host CLASSPATH OVAGENT_JAR EVENTS [REFUSE [TASK [MASK]]]
//   EVENTS  comma-separated agent event numbers the client listens to
//   REFUSE  a JVMPI event number whose EnableEvent fails (0: none)
//   TASK    the -ov_vm_task text (class.method), - for none
//   MASK    the instrumentation mask (default 11, performance)

#include <jni.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "agent.h"
#include "jvmpi.h"
#include "jvmpi_host_common.h"
#include "jvmpi_interface.h"
#include "jvmpi_source.h"
#include "ut_options.h"

namespace {

using jvmpihost::line;
using jvmpihost::makeEvent;

// ---- The JVMPI interface of the host --------------------------------------------------

JavaVM *javaVm = nullptr;

struct SystemThread {
    void (*function)(void *);
    std::string name;
};

void *runSystemThread(void *arg)
{
    SystemThread *start = (SystemThread *)arg;
    JNIEnv *env = nullptr;
    JavaVMAttachArgs attach = {JNI_VERSION_1_8, (char *)start->name.c_str(), nullptr};
    if (javaVm->AttachCurrentThreadAsDaemon((void **)&env, &attach) == JNI_OK) {
        start->function(nullptr);
        javaVm->DetachCurrentThread();
    }
    delete start;
    return nullptr;
}

// A system thread of the JVM: a native thread attached as a daemon.
jint createSystemThread(char *name, jint priority, void (*function)(void *))
{
    line(std::string("jvmpi CreateSystemThread ") + name + " " + std::to_string(priority));
    pthread_t thread;
    SystemThread *start = new SystemThread{function, name};
    if (pthread_create(&thread, nullptr, runSystemThread, start) != 0) {
        delete start;
        return JVMPI_FAIL;
    }
    pthread_detach(thread);
    return JVMPI_SUCCESS;
}

JVMPI_Interface jvmpi;

// ---- The client: every event as one line ------------------------------------------------

int record(AG_Event *event)
{
    int type = event->type & ~AG_REQUESTED_EVENT;
    std::string text = "event " + std::to_string(type);
    if ((event->type & AG_REQUESTED_EVENT) != 0)
        text += " requested";
    char buffer[256];
    buffer[0] = '\0';
    switch (type) {
    case AG_EVENT_THREAD_START:
    case AG_EVENT_THREAD_END:
        snprintf(buffer, sizeof buffer, " name=%s group=%s parent=%s object=%lu",
                 event->u.thread->name ? event->u.thread->name : "(null)",
                 event->u.thread->groupName ? event->u.thread->groupName : "(null)",
                 event->u.thread->parentName ? event->u.thread->parentName : "(null)",
                 (unsigned long)event->u.thread->objectId);
        break;
    case AG_EVENT_OBJECT_ALLOC:
        snprintf(buffer, sizeof buffer, " object=%lu arena=%lu array=%d size=%ld",
                 (unsigned long)event->u.alloc->objectId, (unsigned long)event->u.alloc->arenaId,
                 (int)event->u.alloc->isArray, (long)event->u.alloc->size);
        break;
    case AG_EVENT_LINE_CHANGED:
        snprintf(buffer, sizeof buffer, " line=%d", (int)event->u.line);
        break;
    case AG_EVENT_MONITOR_DUMP:
        snprintf(buffer, sizeof buffer, " dump=%.*s",
                 (int)(event->u.monitorDump.end - event->u.monitorDump.start),
                 event->u.monitorDump.start);
        break;
    case AG_EVENT_GC_START:
    case AG_EVENT_GC_FINISH:
        snprintf(buffer, sizeof buffer, " lock0=%d", AG_Locked(AG_LOCK_AGENT));
        break;
    case AG_EVENT_HYLA_REGISTER:
        snprintf(buffer, sizeof buffer, " env=%s",
                 event->u.hylaRegister.env != nullptr ? "set" : "null");
        break;
    }
    line(text + buffer);
    return 0;
}

// ---- Natives of JvmpiProgram: JVMPI events sent from Java threads -------------------------

void JNICALL sendSimple(JNIEnv *env, jclass, jint type)
{
    JVMPI_Event event = makeEvent(type, env);
    jvmpi.NotifyEvent(&event);
}

void JNICALL sendThreadStart(JNIEnv *env, jclass, jstring name)
{
    const char *chars = env->GetStringUTFChars(name, nullptr);
    JVMPI_Event event = makeEvent(JVMPI_EVENT_THREAD_START, env);
    event.u.thread_start.thread_name = (char *)chars;
    event.u.thread_start.group_name = (char *)"main";
    event.u.thread_start.parent_name = (char *)"main";
    event.u.thread_start.thread_id = (jobjectID)0x1234;
    event.u.thread_start.thread_env_id = env;
    jvmpi.NotifyEvent(&event);
    env->ReleaseStringUTFChars(name, chars);
}

void JNICALL sendAlloc(JNIEnv *env, jclass, jint size)
{
    JVMPI_Event event = makeEvent(JVMPI_EVENT_OBJECT_ALLOC, env);
    event.u.obj_alloc.arena_id = 2;
    event.u.obj_alloc.is_array = JVMPI_BYTE;
    event.u.obj_alloc.size = size;
    event.u.obj_alloc.obj_id = (jobjectID)0x77;
    jvmpi.NotifyEvent(&event);
}

void JNICALL sendMonitorDump(JNIEnv *env, jclass)
{
    static char dump[] = "monitors";
    JVMPI_Event event = makeEvent(JVMPI_EVENT_MONITOR_DUMP | JVMPI_REQUESTED_EVENT, env);
    event.u.monitor_dump.begin = dump;
    event.u.monitor_dump.end = dump + strlen(dump);
    jvmpi.NotifyEvent(&event);
}

jint JNICALL lockCount(JNIEnv *, jclass)
{
    return AG_Locked(AG_LOCK_AGENT);
}

jint JNICALL loadedClassCount(JNIEnv *, jclass)
{
    return agentInterface.GetLoadedClassCount();
}

const JNINativeMethod programNatives[] = {
    {(char *)"send", (char *)"(I)V", (void *)sendSimple},
    {(char *)"sendThreadStart", (char *)"(Ljava/lang/String;)V", (void *)sendThreadStart},
    {(char *)"sendAlloc", (char *)"(I)V", (void *)sendAlloc},
    {(char *)"sendMonitorDump", (char *)"()V", (void *)sendMonitorDump},
    {(char *)"lockCount", (char *)"()I", (void *)lockCount},
    {(char *)"loadedClassCount", (char *)"()I", (void *)loadedClassCount},
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: %s CLASSPATH OVAGENT_JAR EVENTS [REFUSE [TASK [MASK]]]\n", argv[0]);
        return 64;
    }
    std::string classPath = std::string("-Djava.class.path=") + argv[1];
    std::string bootPath = std::string("-Xbootclasspath/a:") + argv[2];
    jvmpihost::refused = argc > 4 ? atoi(argv[4]) : 0;

    // With a task the program waits for it to run before the JVM shuts down.
    std::vector<std::string> options = {classPath, bootPath};
    bool withTask = argc > 5 && strcmp(argv[5], "-") != 0;
    if (withTask)
        options.push_back("-Dorvane.test.task=1");
    JNIEnv *env = nullptr;
    if (!jvmpihost::startJvm("fake_jvmpi_host", options, &javaVm, &env))
        return 65;

    jvmpihost::initInterface(&jvmpi);
    jvmpi.CreateSystemThread = createSystemThread;
    jvmpi.NotifyEvent = agentJvmpiNotifyEvent;

    // The agent as its JVMPI entry leaves it: the JavaVM, raw monitors of
    // this interface, the service table, the client's listeners.
    agent.vm = javaVm;
    agent.function = AG_FUNCTION_PERFORMANCE;
    agent.instrumentation = argc > 6 ? (uint32_t)strtoul(argv[6], nullptr, 0) : 11;
    agent.vmTask = withTask ? argv[5] : nullptr;
    // The agent's own JVMPI monitors and service table, so the task thread is
    // asked for through the agent's CreateSystemThread slot.
    agentBindJvmpiMonitors(&jvmpi);
    agentSelectThreadStore(AG_STORE_NATIVE);
    agentFillJvmpiInterface(&jvmpi);
    agentCreateNamedLocks();
    agentCreateSuspendMonitor();
    AG_RegisterDll("host", record);
    int count = 0;
    char **events = UT_parseOptionValues(argv[3], &count);
    for (int i = 0; i < count; i++)
        AG_RegisterEvent(nullptr, atoi(events[i]), 1);
    agentJvmpiSetInterface(&jvmpi);
    bool enabled = agentEnableJvmpiEvents();
    line(enabled ? "enable ok" : "enable failed");
    if (!enabled)
        return 3;

    jclass program = env->FindClass("JvmpiProgram");
    if (program == nullptr || env->RegisterNatives(program, programNatives, 6) != JNI_OK) {
        env->ExceptionDescribe();
        return 66;
    }
    jmethodID mainMethod = env->GetStaticMethodID(program, "run", "()V");
    if (mainMethod == nullptr) {
        env->ExceptionDescribe();
        return 66;
    }
    env->CallStaticVoidMethod(program, mainMethod);
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        return 67;
    }
    line("host done");
    javaVm->DestroyJavaVM();
    return 0;
}
