// A test-only JVMTI agent that enters the agent the way the start-up library
// does: it reads a settings file (the -agentpath option text) into an option
// list, makes the process log from its -ov_debug entry, makes the log and I/O
// lock objects over the null lock, and calls Orvane_JVMTI (or Orvane_JVMPI when
// the list holds -ov_vm_interface=jvmpi). Afterwards it reports on standard
// error whether the two lock objects got new inner locks.

#include <jni.h>
#include <stdio.h>
#include <string.h>

#include "ov_api.h"
#include "ovlock.h"
#include "ovlog.h"
#include "ut_debug.h"
#include "ut_io.h"
#include "ut_options.h"
#include "ut_properties.h"

ForwardingLock::ForwardingLock(OVLock *inner) : inner(inner) {}
ForwardingLock::~ForwardingLock() {}
void ForwardingLock::lock()
{
    inner->lock();
}
void ForwardingLock::unlock()
{
    inner->unlock();
}

extern "C" void Orvane_JVMTI(JavaVM *, UT_OptionList **, OVLog *, ForwardingLock *,
                             ForwardingLock *);
extern "C" void Orvane_JVMPI(JavaVM *, UT_OptionList **, OVLog *, ForwardingLock *,
                             ForwardingLock *);

namespace {
ForwardingLock *ioLock = nullptr;
int lockIO()
{
    ioLock->lock();
    return 0;
}
int unlockIO()
{
    ioLock->unlock();
    return 0;
}
} // namespace

extern "C" JNIEXPORT jint JNICALL Agent_OnLoad(JavaVM *vm, char *options, void *)
{
    UT_OptionList *list = options != nullptr ? UT_readPropertiesFile(options, 0) : nullptr;
    if (list == nullptr) {
        fprintf(stderr, "agenthost: no settings in %s\n", options != nullptr ? options : "(none)");
        return JNI_ERR;
    }
    ioLock = new ForwardingLock(OVNullLock::shared());
    ForwardingLock *logLock = new ForwardingLock(OVNullLock::shared());
    UT_io_initialize(lockIO, unlockIO);
    UT_Option *debug = UT_findAndRemoveOption(&list, "-ov_debug");
    OVLog *log = new OVLog(debug != nullptr ? debug->value : nullptr, 1, logLock);
    UT_freeOption(debug);
    UT_SetDebugLog(log);

    UT_Option *vmInterface = UT_findOption(list, "-ov_vm_interface");
    bool jvmpi = vmInterface != nullptr && vmInterface->value != nullptr &&
                 strcmp(vmInterface->value, "jvmpi") == 0;
    if (jvmpi)
        Orvane_JVMPI(vm, &list, log, logLock, ioLock);
    else
        Orvane_JVMTI(vm, &list, log, logLock, ioLock);
    fprintf(stderr, "agenthost: list %s; log lock %s; I/O lock %s\n",
            list == nullptr ? "taken" : "kept",
            logLock->getInner() == OVNullLock::shared() ? "kept" : "replaced",
            ioLock->getInner() == OVNullLock::shared() ? "kept" : "replaced");
    return JNI_OK;
}
