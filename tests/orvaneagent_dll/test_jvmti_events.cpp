// Enabling the JVM's events: when one cannot be enabled, the ones enabled before
// it are disabled again. The JVMTI environment here is a stand-in whose
// SetEventNotificationMode records the calls and refuses one event.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "agent_test_support.h"
#include "jvmti_events.h"

namespace {

std::vector<std::pair<jvmtiEventMode, jvmtiEvent>> calls;
jvmtiEvent refused = (jvmtiEvent)0;

jvmtiError JNICALL setMode(jvmtiEnv *, jvmtiEventMode mode, jvmtiEvent event, jthread, ...)
{
    calls.push_back({mode, event});
    return mode == JVMTI_ENABLE && event == refused ? JVMTI_ERROR_MUST_POSSESS_CAPABILITY
                                                    : JVMTI_ERROR_NONE;
}

struct FakeJvmti {
    jvmtiInterface_1_ table;
    _jvmtiEnv env;
    FakeJvmti()
    {
        memset(&table, 0, sizeof table);
        table.SetEventNotificationMode = setMode;
        env.functions = &table;
    }
};

} // namespace

TEST(AgentJvmtiEvents, AFailedEnableDisablesTheEventsEnabledBeforeIt)
{
    FakeJvmti fake;
    const jvmtiEvent events[] = {JVMTI_EVENT_VM_INIT, JVMTI_EVENT_THREAD_START,
                                 JVMTI_EVENT_METHOD_ENTRY, JVMTI_EVENT_VM_DEATH};
    calls.clear();
    refused = JVMTI_EVENT_METHOD_ENTRY;
    EXPECT_FALSE(agentEnableEventList(&fake.env, events, 4));
    std::vector<std::pair<jvmtiEventMode, jvmtiEvent>> expected = {
        {JVMTI_ENABLE, JVMTI_EVENT_VM_INIT},
        {JVMTI_ENABLE, JVMTI_EVENT_THREAD_START},
        {JVMTI_ENABLE, JVMTI_EVENT_METHOD_ENTRY},
        {JVMTI_DISABLE, JVMTI_EVENT_THREAD_START},
        {JVMTI_DISABLE, JVMTI_EVENT_VM_INIT}};
    EXPECT_EQ(calls, expected);

    calls.clear();
    refused = (jvmtiEvent)0;
    EXPECT_TRUE(agentEnableEventList(&fake.env, events, 4));
    EXPECT_EQ(calls.size(), 4u);
}
