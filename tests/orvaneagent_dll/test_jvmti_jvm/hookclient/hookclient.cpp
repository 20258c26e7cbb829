// A test analysis client that rewrites classes: on every class-load hook it
// replaces the text "Agent2 original" in the class bytes by "Agent2 replaced"
// (the same length, so the constant pool stays valid), in a buffer from the
// allocator the agent hands over. Built as libprofiler.so in a folder of its
// own, found before the companion client through LD_LIBRARY_PATH.

#include <string.h>

#include "ov_api.h"
#include "ut_options.h"

namespace {

const char original[] = "Agent2 original";
const char replaced[] = "Agent2 replaced";

int dispatch(AG_Event *event)
{
    if (event->type != AG_EVENT_CLASS_LOAD_HOOK)
        return 0;
    AG_ClassBytes *bytes = event->u.classBytes;
    const size_t n = sizeof original - 1;
    for (int32_t i = 0; i + (int32_t)n <= bytes->length; i++) {
        if (memcmp(bytes->bytes + i, original, n) != 0)
            continue;
        unsigned char *fresh = (unsigned char *)bytes->allocate(bytes->length);
        if (fresh == nullptr)
            return 0;
        memcpy(fresh, bytes->bytes, (size_t)bytes->length);
        memcpy(fresh + i, replaced, n);
        bytes->newBytes = fresh;
        bytes->newLength = bytes->length;
        return 0;
    }
    return 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void Orvane_Initialize(UT_OptionList **)
{
    AG_RegisterDll("profiler", dispatch);
    AG_RegisterEvent(nullptr, AG_EVENT_CLASS_LOAD_HOOK, 1);
}
