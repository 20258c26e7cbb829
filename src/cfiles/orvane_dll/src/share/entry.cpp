// The JVM's agent-loading entry points. -Xrun calls JVM_OnLoad, -agentpath and
// -agentlib call Agent_OnLoad; either runs the start-up once per process.

#include <jni.h>

#include "orvane.h"

extern "C" JNIEXPORT jint JNICALL JVM_OnLoad(JavaVM *vm, char *options, void *reserved)
{
    (void)reserved;
    return initEngine(vm, options);
}

extern "C" JNIEXPORT jint JNICALL Agent_OnLoad(JavaVM *vm, char *options, void *reserved)
{
    (void)reserved;
    return initEngine(vm, options);
}
