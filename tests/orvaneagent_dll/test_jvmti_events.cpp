// Enabling the JVM's events at start-up: when one cannot be enabled, or a
// capability cannot be had, no event of the client stays enabled (the JVM runs
// on without the analysis). The JVMTI environment here is a stand-in that
// records the calls and refuses one event or the collection capability.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "agent_test_support.h"
#include "jvmti_events.h"

namespace {

// Filled by setMode in call order and cleared before each case, so a comparison checks the order
// of the events as well as which ones were switched.
std::vector<std::pair<jvmtiEventMode, jvmtiEvent>> calls;
// The value 0 refuses nothing, since JVMTI event numbers start at 50.
jvmtiEvent refused = (jvmtiEvent)0;
bool refuseGcCapability = false;

jvmtiError JNICALL setMode(jvmtiEnv *, jvmtiEventMode mode, jvmtiEvent event, jthread, ...)
{
    // Recorded before the answer is chosen, so a refused enable appears in the list too: the
    // VM_START case expects its enable but no disable for it.
    calls.push_back({mode, event});
    // Only an enable can be refused; a disable succeeds even for the refused event.
    return mode == JVMTI_ENABLE && event == refused ? JVMTI_ERROR_MUST_POSSESS_CAPABILITY
                                                    : JVMTI_ERROR_NONE;
}

jvmtiError JNICALL setCallbacks(jvmtiEnv *, const jvmtiEventCallbacks *, jint)
{
    return JVMTI_ERROR_NONE;
}

jvmtiError JNICALL getCapabilities(jvmtiEnv *, jvmtiCapabilities *caps)
{
    memset(caps, 0, sizeof *caps);
    return JVMTI_ERROR_NONE;
}

jvmtiError JNICALL addCapabilities(jvmtiEnv *, const jvmtiCapabilities *caps)
{
    // Fails just when the request includes the collection capability, so a request without it
    // still succeeds while the switch is on.
    return refuseGcCapability && caps->can_generate_garbage_collection_events
               ? JVMTI_ERROR_NOT_AVAILABLE
               : JVMTI_ERROR_NONE;
}

struct FakeJvmti {
    jvmtiInterface_1_ table;
    _jvmtiEnv env;
    FakeJvmti()
    {
        // Slots not filled below stay null, so a call to another JVMTI function through this table
        // would go through a null pointer.
        memset(&table, 0, sizeof table);
        table.SetEventNotificationMode = setMode;
        table.SetEventCallbacks = setCallbacks;
        table.GetCapabilities = getCapabilities;
        table.AddCapabilities = addCapabilities;
        // The environment points into this same object, so a copied FakeJvmti would still use the
        // table of the one it was copied from.
        env.functions = &table;
    }
};

int client(AG_Event *)
{
    return 0;
}

using Calls = std::vector<std::pair<jvmtiEventMode, jvmtiEvent>>;

Calls enabled(std::initializer_list<jvmtiEvent> events)
{
    Calls out;
    for (jvmtiEvent e : events)
        out.push_back({JVMTI_ENABLE, e});
    return out;
}

} // namespace

TEST(AgentJvmtiEvents, AFailedStartUpLeavesNoEventEnabled)
{
    agentTestSetUp();
    FakeJvmti fake;
    jvmtiEnv *saved = agent.jvmti;
    agent.jvmti = &fake.env;
    agentResetRegistration();
    AG_RegisterDll("test", client);
    // The GC data listener is what brings the two collection events into the expected list.
    AG_RegisterEvent(nullptr, AG_EVENT_GC_DATA, 1);

    const Calls all = enabled(
        {JVMTI_EVENT_VM_DEATH, JVMTI_EVENT_VM_INIT, JVMTI_EVENT_VM_START, JVMTI_EVENT_THREAD_START,
         JVMTI_EVENT_THREAD_END, JVMTI_EVENT_CLASS_LOAD, JVMTI_EVENT_OBJECT_FREE,
         JVMTI_EVENT_GARBAGE_COLLECTION_START, JVMTI_EVENT_GARBAGE_COLLECTION_FINISH});
    const struct {
        const char *what;
        jvmtiEvent refuse;
        bool refuseCapability;
        bool result;
        Calls calls;
    } cases[] = {
        {"every event enabled", (jvmtiEvent)0, false, true, all},
        {"the third refused: the first two are disabled again, newest first", JVMTI_EVENT_VM_START,
         false, false,
         Calls{{JVMTI_ENABLE, JVMTI_EVENT_VM_DEATH},
               {JVMTI_ENABLE, JVMTI_EVENT_VM_INIT},
               {JVMTI_ENABLE, JVMTI_EVENT_VM_START},
               {JVMTI_DISABLE, JVMTI_EVENT_VM_INIT},
               {JVMTI_DISABLE, JVMTI_EVENT_VM_DEATH}}},
        {"a capability refused: nothing is enabled", (jvmtiEvent)0, true, false, Calls{}},
    };
    for (const auto &c : cases) {
        calls.clear();
        refused = c.refuse;
        refuseGcCapability = c.refuseCapability;
        EXPECT_EQ(agentEnableJvmtiEvents(), c.result) << c.what;
        EXPECT_EQ(calls, c.calls) << c.what;
    }
    refused = (jvmtiEvent)0;
    refuseGcCapability = false;
    agentResetRegistration();
    // Has to happen before the function ends, because fake lives on its stack. The checks above
    // are EXPECTs, which do not return early, so a failed case still reaches this line.
    agent.jvmti = saved;
}
