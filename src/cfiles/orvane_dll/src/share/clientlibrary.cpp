// Loading the analysis library of the chosen kind and entering it.

#include "orvane.h"

#include <string.h>

#include "ut_library.h"
#include "ut_string.h"

namespace {

// A row pairs a kind given with -ov_function with the library that serves it. Two kinds may name
// one library, as heapdump and memory do: -ov_function stays in the list that the library's entry
// receives.
struct ClientLibrary {
    const char *kind;
    const char *library;
};

// Searched in this order; kinds compare without regard to case.
const ClientLibrary kClientLibraries[] = {
    {"coverage", "orvaneagent"},
    {"heapdump", "heapwatch"},
    {"memory", "heapwatch"},
    {"performance", "orvaneagent"},
};

} // namespace

// Keeps a record of the -ov_ options beside the options themselves: -ov_function=memory also gives
// orvane.engine.requested.-ov_function=memory.
void recordRequestedOptions(UT_OptionList **list)
{
    // Collect first: each property goes in front of the nodes being walked.
    UT_OptionList *requested = nullptr;
    UT_collectOptionsWithPrefix(&requested, *list, "-ov_");
    for (const UT_OptionList *node = requested; node != nullptr; node = node->next) {
        addEngineProperty(list, "orvane.engine.requested.", node->option->name,
                          node->option->value);
    }
    UT_freeOptionList(&requested);
}

// False means an error was already reported here, and initEngine then ends with a fatal message.
// True covers both a client that was entered and a run that asked for none.
bool loadClientLibrary(JavaVM *vm, UT_OptionList **list)
{
    OVLog *log = engineLog();
    int level = engineInitLevel();

    const UT_Option *function = UT_findOption(*list, "-ov_function");
    // No option, no value and "none" in any case all count as success. The pending console
    // messages are then not appended and recording stays on.
    if (function == nullptr || function->value == nullptr ||
        UT_strcasecmp(function->value, "none") == 0) {
        OVLog_printIfLevel(log, level, 1, "init: Orvane not enabled\n");
        return true;
    }

    const char *library = nullptr;
    for (const ClientLibrary &row : kClientLibraries) {
        if (UT_strcasecmp(row.kind, function->value) == 0) {
            library = row.library;
            break;
        }
    }
    if (library == nullptr) {
        UT_Error(engineMessages(), ov_unknown_function, function->value);
        return false;
    }

    OVLog_printIfLevel(log, level, 1, "init: loading client library %s\n", library);
    void *handle = UT_LoadLibrary(library);
    if (handle == nullptr) {
        UT_Error(engineMessages(), ov_client_load, library);
        return false;
    }

    // The interface names compare exactly.
    const char *vmInterface = engineVmInterface();
    // Without -ov_vm_interface the name is jvmpi, so the entry looked up is Orvane_JVMPI.
    const char *entryName = nullptr;
    if (strcmp(vmInterface, "jvmpi") == 0) {
        entryName = "Orvane_JVMPI";
    } else if (strcmp(vmInterface, "jvmti") == 0) {
        entryName = "Orvane_JVMTI";
    } else {
        UT_Error(engineMessages(), ov_bad_jvm_interface, vmInterface, "-ov_vm_interface");
        return false;
    }

    OrvaneClientEntry entry =
        reinterpret_cast<OrvaneClientEntry>(UT_GetFunction(handle, entryName));
    if (entry == nullptr) {
        UT_Error(engineMessages(), ov_client_init_func, library);
        return false;
    }

    // Both additions come before the entry call, since the list is no longer ours after it. The
    // second one also ends message recording.
    recordRequestedOptions(list);
    appendPendingConsoleMessages(list);

    OVLog_printIfLevel(log, level, 1, "init: initializing client library %s with %s\n", library,
                       entryName);
    // From here on the entry owns the list.
    entry(vm, list, log, engineLogLock(), engineIOLock());
    return true;
}
