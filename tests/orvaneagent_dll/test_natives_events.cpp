// The instrumentation natives outside a JVM: each native is called as the JVM
// would call it (the JNIEnv pointer only serves as the thread's key) and the
// event the client receives is compared with the documented one.

#include <gtest/gtest.h>

#include <vector>

#include "agent_test_support.h"
#include "instrumentation_natives.h"

namespace {

// Calls the instrumentation natives as plain functions and compares what a registered client is
// sent. A native dispatches its event to client(), which copies the interesting parts into one of
// these records and appends it to the shared list seen, where the cases look at it once the native
// has returned. Registration and the list are global, so the fixture resets both before it
// registers the client and asks for the event types, and it drops the registration again
// afterwards.
struct Seen {
    int type;
    int32_t line;
    int32_t id;
    int32_t value;
    // Holds the pointer that was sent and not a copy, so that a case can check that it points into
    // its own record.
    OVAPI_Method *method;
    AG_ObjectAlloc *alloc;
    intptr_t scratch;
};

std::vector<Seen> seen;

int client(AG_Event *event)
{
    // Fields that do not belong to the event's type stay zero or null. The scratch word is read
    // for all types and copied here, because the cases overwrite the thread's own word before the
    // next call.
    Seen s = {event->type, 0, 0, 0, nullptr, nullptr, event->tls->scratch};
    // Only the member of u that goes with the type is read. A type without a case here is still
    // recorded, with just its type and scratch word.
    switch (event->type) {
    case AG_EVENT_LINE_CHANGED: s.line = event->u.line; break;
    case AG_EVENT_TRIGGER: s.id = event->u.trigger; break;
    case AG_EVENT_EXECUTE_CONDITION:
    case AG_EVENT_EXECUTE_SWITCH:
        s.id = event->u.idValue->id;
        s.value = event->u.idValue->value;
        break;
    case AG_EVENT_METHOD_ENTRY:
    case AG_EVENT_METHOD_EXIT:
    case AG_EVENT_CATCH_EXCEPTION: s.method = event->u.method; break;
    case AG_EVENT_OBJECT_ALLOC: s.alloc = event->u.alloc; break;
    }
    // Appending keeps the order of arrival, which the cases with several calls rely on when they
    // index the list.
    seen.push_back(s);
    return 0;
}

JNIEnv *const env = (JNIEnv *)0x5000;

} // namespace

class AgentNatives : public ::testing::Test {
protected:
    void SetUp() override
    {
        agentTestSetUp();
        agentSelectThreadStore(AG_STORE_NATIVE);
        // Registration outlives a case, so whatever an earlier one left is dropped before this
        // client is added.
        agentResetRegistration();
        seen.clear();
        AG_RegisterDll("test", client);
        // Registering the client is not enough to get events: each type is switched on separately
        // with a last argument of 1. The allocation case later uses 0 to switch one off.
        for (int event : {AG_EVENT_LINE_CHANGED, AG_EVENT_TRIGGER, AG_EVENT_EXECUTE_CONDITION,
                          AG_EVENT_EXECUTE_SWITCH, AG_EVENT_METHOD_ENTRY, AG_EVENT_METHOD_EXIT,
                          AG_EVENT_CATCH_EXCEPTION, AG_EVENT_OBJECT_ALLOC})
            AG_RegisterEvent(nullptr, event, 1);
    }
    void TearDown() override { agentResetRegistration(); }
};

TEST_F(AgentNatives, LinesAreSentAsTheirLow16Bits)
{
    // The low half is taken as an unsigned number: 70000 - 65536 = 4464, 65536 leaves 0, and -1
    // has all its low bits set and so gives 65535.
    const struct {
        jint line;
        int32_t sent;
    } cases[] = {{1, 1}, {65535, 65535}, {65536, 0}, {70000, 4464}, {-1, 65535}};
    for (const auto &c : cases) {
        // Emptied for each row, so that seen[0] is the event of this row and a second event would
        // fail the size check.
        seen.clear();
        AG_NATIVE(lineExecute0)(env, nullptr, c.line);
        ASSERT_EQ(seen.size(), 1u) << c.line;
        EXPECT_EQ(seen[0].type, AG_EVENT_LINE_CHANGED);
        EXPECT_EQ(seen[0].line, c.sent) << c.line;
    }
}

TEST_F(AgentNatives, ConditionsSwitchesAndTriggersCarryTheirValues)
{
    AG_NATIVE(executeCondition0)(env, nullptr, 5, JNI_TRUE);
    AG_NATIVE(executeCondition0)(env, nullptr, 6, JNI_FALSE);
    // Any non-zero jboolean byte is a taken condition, sent as 1.
    AG_NATIVE(executeCondition0)(env, nullptr, 7, (jboolean)2);
    // A negative value shows that the switch operand keeps its sign and its width, unlike the line
    // numbers.
    AG_NATIVE(executeSwitch0)(env, nullptr, 8, -42);
    AG_NATIVE(executeTrigger0)(env, nullptr, 9);
    ASSERT_EQ(seen.size(), 5u);
    // Type, id and value of the first four events. The trigger carries an id alone and is checked
    // separately below.
    const int32_t expected[][3] = {{AG_EVENT_EXECUTE_CONDITION, 5, 1},
                                   {AG_EVENT_EXECUTE_CONDITION, 6, 0},
                                   {AG_EVENT_EXECUTE_CONDITION, 7, 1},
                                   {AG_EVENT_EXECUTE_SWITCH, 8, -42}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(seen[i].type, expected[i][0]) << i;
        EXPECT_EQ(seen[i].id, expected[i][1]) << i;
        EXPECT_EQ(seen[i].value, expected[i][2]) << i;
    }
    EXPECT_EQ(seen[4].type, AG_EVENT_TRIGGER);
    EXPECT_EQ(seen[4].id, 9);
}

TEST_F(AgentNatives, MethodNativesCarryTheRecordsMethodAndEntriesClearTheScratchWord)
{
    // The natives get the record's address as a jlong, while the client is to receive the address
    // of the data member inside it.
    AG_HashedMethod record;
    record.data.name = (char *)"run";
    jlong address = (jlong)(intptr_t)&record;
    // The six natives share this signature, so one loop can run them all through a pointer.
    typedef void(JNICALL * MethodNative)(JNIEnv *, jclass, jlong);
    const struct {
        MethodNative native;
        int type;
        bool clears;
    } cases[] = {
        {AG_NATIVE(methodEntry0), AG_EVENT_METHOD_ENTRY, true},
        {AG_NATIVE(methodExit0), AG_EVENT_METHOD_EXIT, false},
        {AG_NATIVE(methodExitException0), AG_EVENT_METHOD_EXIT, false},
        {AG_NATIVE(methodEntryEncapsulated0), AG_EVENT_METHOD_ENTRY, true},
        {AG_NATIVE(methodExitEncapsulated0), AG_EVENT_METHOD_EXIT, false},
        {AG_NATIVE(catchException0), AG_EVENT_CATCH_EXCEPTION, false},
    };
    // Looks the thread up by the same key that the natives are given, so the word set below is the
    // one they find.
    AG_TLS *tls = AG_GetCurrentTLS((vmid_)env);
    for (const auto &c : cases) {
        // A zero argument means that there is no record, and it must reach the client as a null
        // method.
        for (jlong argument : {address, (jlong)0}) {
            seen.clear();
            // Set again before each call, since an entry clears it. Entries must then show 0 in
            // the client, while exits and catches must still show 77.
            tls->scratch = 77;
            c.native(env, nullptr, argument);
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].type, c.type);
            EXPECT_EQ(seen[0].method, argument != 0 ? &record.data : nullptr);
            EXPECT_EQ(seen[0].scratch, c.clears ? 0 : 77);
        }
    }
}

TEST_F(AgentNatives, AllocationsCarryAnEmptyRecordAndNothingIsSentWithoutAListener)
{
    // The address of a local serves as the object reference. Nothing in the expected event is
    // taken from it: class, environment, id and size are all empty.
    int object = 0;
    AG_NATIVE(newObject0)(env, nullptr, (jobject)&object);
    AG_NATIVE(newArray0)(env, nullptr, (jobject)&object);
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen &s : seen) {
        ASSERT_NE(s.alloc, nullptr);
        EXPECT_EQ(s.alloc->cls, nullptr);
        EXPECT_EQ(s.alloc->env, nullptr);
        EXPECT_EQ(s.alloc->objectId, 0u);
        EXPECT_EQ(s.alloc->size, 0);
    }
    seen.clear();
    AG_RegisterEvent(nullptr, AG_EVENT_LINE_CHANGED, 0);
    AG_NATIVE(lineExecute0)(env, nullptr, 3);
    EXPECT_TRUE(seen.empty());
}

TEST(AgentNativeTables, BothTablesBindTheDocumentedNamesAndSignatures)
{
    // Rows are compared by index, so their order counts as well. The last two checks rely on it
    // when they take index 6 for lineExecute0.
    const char *const mainRows[][2] = {{"methodEntry0", "(J)V"},
                                       {"methodExit0", "(J)V"},
                                       {"methodExitException0", "(J)V"},
                                       {"methodEntryEncapsulated0", "(J)V"},
                                       {"methodExitEncapsulated0", "(J)V"},
                                       {"catchException0", "(J)V"},
                                       {"lineExecute0", "(I)V"},
                                       {"executeCondition0", "(IZ)V"},
                                       {"executeSwitch0", "(II)V"},
                                       {"executeTrigger0", "(I)V"}};
    // Traced and untraced tables have to agree in names and signatures, because they bind the same
    // Java methods. What differs is the function behind a row.
    for (bool traced : {false, true}) {
        int count = 0;
        const JNINativeMethod *rows = agentMainNatives(traced, &count);
        // Stops the case on a wrong count, since the loop below uses the same index for mainRows,
        // which has ten rows.
        ASSERT_EQ(count, 10);
        for (int i = 0; i < count; i++) {
            EXPECT_STREQ(rows[i].name, mainRows[i][0]);
            EXPECT_STREQ(rows[i].signature, mainRows[i][1]);
        }
        rows = agentAllocationNatives(traced, &count);
        ASSERT_EQ(count, 2);
        EXPECT_STREQ(rows[0].name, "newObject0");
        EXPECT_STREQ(rows[1].name, "newArray0");
        EXPECT_STREQ(rows[1].signature, "(Ljava/lang/Object;)V");
    }
    int count = 0;
    EXPECT_EQ(agentMainNatives(false, &count)[6].fnPtr, (void *)AG_NATIVE(lineExecute0));
    EXPECT_EQ(agentMainNatives(true, &count)[6].fnPtr, (void *)AG_NATIVE(dbg_lineExecute));
}
