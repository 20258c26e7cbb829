// The agent's option tables: what each setting leaves in the option list and in
// the agent's state, the messages of bad settings (recorded as properties while
// recording is on), and the wait for the connection file.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <thread>

#include "agent_test_support.h"
#include "ov_test_support.h"
#include "ut_io.h"
#include "ut_memory.h"

namespace {

// The agent's console messages: recorded from the first case that asks for
// them to the end of the program; each case's helper below forgets the ones
// before it.
ovtest::MessageRecorder &agentMessages()
{
    static ovtest::MessageRecorder recorder;
    return recorder;
}

// Picks the options whose names start with the prefix and keys them by what follows it, so
// "orvane.actual.option.-ov_quiet" is found as "-ov_quiet". If a name occurs twice the later one
// in the list wins. A null value is shown as "<null>", since a std::string cannot be made from a
// null pointer.
std::map<std::string, std::string> properties(const UT_OptionList *list, const char *prefix)
{
    std::map<std::string, std::string> out;
    for (const UT_OptionList *n = list; n != nullptr; n = n->next)
        if (strncmp(n->option->name, prefix, strlen(prefix)) == 0)
            out[n->option->name + strlen(prefix)] =
                n->option->value != nullptr ? n->option->value : "<null>";
    return out;
}

// Keeps the order of the texts, and no texts give a null list. The caller takes the list over;
// applyEnvironment() stores it in agent.options and frees it on its next call.
UT_OptionList *listOf(std::vector<std::string> texts)
{
    UT_OptionList *list = nullptr;
    for (const std::string &t : texts)
        UT_appendToOptionList(&list, UT_createOptionFromString(t.c_str()));
    return list;
}

// The warning level, read without issuing anything.
unsigned int warningLevel()
{
    // Relies on UT_Warning returning the level in force. The message's own level of 1000000 is far
    // above the highest level expected in this file, which is 5, so it is held back.
    return (unsigned int)UT_Warning(1000000, ag_messages, ag_dump_open_err, "x");
}

// Starts the agent's state afresh with the given settings and runs the environment table over
// them; the result tells whether the table accepted them all. The old list has to be freed before
// agent is replaced, because agent holds the pointer to it.
bool applyEnvironment(std::vector<std::string> texts)
{
    UT_resetOptions(agentEnvironmentTable);
    UT_freeOptionList(&agent.options);
    agent = AgentState();
    agent.options = listOf(texts);
    // Hands over the address of the list's head, so this comes after the new list is in place.
    // Messages of bad settings are then recorded in the list the case looks at.
    hookAgentConsoleMessages(&agent.options);
    // Done before the options are applied, so that the recorder exists by then and holds nothing
    // from an earlier case.
    agentMessages().issued.clear();
    return UT_applyOptions(agentEnvironmentTable, &agent.options) != 0;
}

} // namespace

TEST(AgentOptions, SettingsLeaveTheirRecordsAndDefaults)
{
    // Both maps are compared as a whole, so a setting found in neither must leave no record, as
    // with -ov_vm_tag_unset=false. The priority 7 is recorded only in the row that also names a
    // task. Some values are changed on the way: com/acme\Main becomes com.acme.Main, TRUE becomes
    // true, and a CPU scale of -1 reads back as 4294967295, its unsigned 32-bit form. Others, such
    // as Coverage and JVM, keep their spelling.
    typedef std::map<std::string, std::string> Props;
    struct Case {
        std::vector<std::string> given;
        Props actual;   // orvane.actual.option.*
        Props internal; // orvane.engine.internal.option.*
    } cases[] = {
        {{"-ov_function=performance"},
         {{"-ov_function", "performance"}},
         {{"-ov_is_application", "true"}, {"-ov_gcs_per_request", "4"}}},
        {{"-ov_function=Coverage", "-ov_is_application=false", "-ov_gcs_per_request=2",
          "-ov_main_class=com/acme\\Main", "-ov_program_name=Demo", "-ov_copy_class_bytes=TRUE"},
         {{"-ov_function", "Coverage"}},
         {{"-ov_is_application", "false"},
          {"-ov_gcs_per_request", "2"},
          {"-ov_main_class", "com.acme.Main"},
          {"-ov_program_name", "Demo"},
          {"-ov_copy_class_bytes", "true"}}},
        {{"-ov_function=performance", "-ov_quiet=true", "-ov_warn=4", "-ov_vm_cpu_scale=-1",
          "-ov_vm_lock_pool=0", "-ov_vm_tls=builtin", "-ov_vm_cpu_timing=JVM",
          "-ov_vm_task_priority=7", "-ov_vm_tag_unset=false", "-ov_disable_gc_hd=whatever",
          "-ov_server_classes=a.b, c.d"},
         {{"-ov_function", "performance"}, {"-ov_quiet", "true"}, {"-ov_warn", "4"}},
         {{"-ov_is_application", "true"},
          {"-ov_gcs_per_request", "4"},
          {"-ov_vm_cpu_scale", "4294967295"},
          {"-ov_vm_lock_pool", "0"},
          {"-ov_vm_tls", "builtin"},
          {"-ov_vm_cpu_timing", "JVM"},
          {"-ov_server_classes", "a.b, c.d"}}},
        {{"-ov_function=performance", "-ov_vm_task=p.C.run", "-ov_vm_task_priority=7",
          "-ov_vm_agent_bci=x/y/Z", "-ov_orvane_home=/opt/ov"},
         {{"-ov_function", "performance"}},
         {{"-ov_is_application", "true"},
          {"-ov_gcs_per_request", "4"},
          {"-ov_vm_task", "p.C.run"},
          {"-ov_vm_task_priority", "7"},
          {"-ov_vm_agent_bci", "x/y/Z"},
          {"-ov_orvane_home", "/opt/ov"}}},
    };
    for (const Case &c : cases) {
        // Several rows begin with the same function setting, so the number of settings is added to
        // tell them apart in a failure.
        SCOPED_TRACE(c.given[0] + " ... (" + std::to_string(c.given.size()) + ")");
        ASSERT_TRUE(applyEnvironment(c.given));
        EXPECT_EQ(properties(agent.options, "orvane.actual.option."), c.actual);
        EXPECT_EQ(properties(agent.options, "orvane.engine.internal.option."), c.internal);
        EXPECT_TRUE(agentMessages().issued.empty());
    }
}

TEST(AgentOptions, ValuesReachTheAccessors)
{
    // The main class mixes both kinds of separator, and each must come out as a dot. The server
    // classes are split at the comma.
    ASSERT_TRUE(applyEnvironment({"-ov_function=coverage", "-ov_main_class=a\\b/C",
                                  "-ov_server_classes=p.q,r", "-ov_program_name=Prog",
                                  "-ov_orvane_home=/h", "-ov_vm_agent_bci=my/Bci"}));
    EXPECT_EQ(AG_GetOrvaneFunction(), AG_FUNCTION_COVERAGE);
    EXPECT_EQ(AG_GetInstrumentation(), 451u);
    EXPECT_STREQ(agent.clientLibrary, "coverage");
    EXPECT_STREQ(AG_GetMainClass(), "a.b.C");
    ASSERT_EQ(AG_GetNumServerClasses(), 2);
    EXPECT_STREQ(AG_GetServerClasses()[0], "p.q");
    EXPECT_STREQ(AG_GetServerClasses()[1], "r");
    EXPECT_STREQ(AG_GetProgramName(), "Prog");
    EXPECT_STREQ(AG_GetOrvaneHome(), "/h");
    EXPECT_TRUE(AG_IsApplication());

    // A second run in the same case shows that nothing is carried over: the main class given
    // before is null again afterwards.
    ASSERT_TRUE(applyEnvironment({"-ov_function=performance"}));
    EXPECT_EQ(AG_GetOrvaneFunction(), AG_FUNCTION_PERFORMANCE);
    EXPECT_EQ(AG_GetInstrumentation(), 11u);
    EXPECT_STREQ(agent.clientLibrary, "profiler");
    EXPECT_EQ(AG_GetMainClass(), nullptr);
    // The second argument's bits are cleared and the first one's are set, and the new value is
    // returned: 11 without 0x3 is 8, and 8 with 0x40 is 72.
    EXPECT_EQ(AG_SetInstrumentation(0x40, 0x3), 72u);
}

TEST(AgentOptions, WarnMapsThroughItsTableAndLargeValuesTakeTheLastEntry)
{
    // Neighbouring values can share a level: 3 and 4 both give 3, 5 and 7 both give 4, and from 8
    // on the level stays at 5. The huge value would read far beyond the table if it were used as
    // an index unchecked.
    struct {
        const char *warn;
        unsigned int level;
    } cases[] = {{"0", 0}, {"1", 1}, {"3", 3}, {"4", 3},  {"5", 4},
                 {"7", 4}, {"8", 5}, {"9", 5}, {"10", 5}, {"2000000000", 5}};
    for (auto c : cases) {
        ASSERT_TRUE(
            applyEnvironment({"-ov_function=performance", std::string("-ov_warn=") + c.warn}));
        EXPECT_EQ(warningLevel(), c.level) << c.warn;
    }
    ASSERT_TRUE(applyEnvironment({"-ov_function=performance", "-ov_quiet=true"}));
    EXPECT_EQ(warningLevel(), 0u);
    // Quiet output and the warning level are kept by the utility library and not in the AgentState
    // that applyEnvironment() replaces, so they are put back by hand for the cases that follow.
    UT_SetQuietOutput(0);
    UT_SetWarningLevel(3);
}

TEST(AgentOptions, BadSettingsStopTheTableWithTheirMessagesRecorded)
{
    // Each row has one bad setting, or none at all in the first. A value of only commas names no
    // server class. The priority 11 is refused even though no task is given, whereas a valid
    // priority without a task is merely left out of the records.
    struct {
        std::vector<std::string> given;
        const char *key;
    } cases[] = {
        {{}, "ag_no_function"},
        {{"-ov_function=memory"}, "ut_option_bad_value"},
        {{"-ov_function=performance", "-ov_server_classes=,,"}, "ag_bad_server_classes"},
        {{"-ov_function=performance", "-ov_is_application=maybe"}, "ut_option_bad_value"},
        {{"-ov_function=performance", "-ov_gcs_per_request=0"}, "ut_option_bad_int"},
        {{"-ov_function=performance", "-ov_vm_task_priority=11"}, "ut_option_bad_int"},
        {{"-ov_function=performance", "-ov_warn=-1"}, "ut_option_bad_int"},
        {{"-ov_function=performance", "-ov_vm_lock_pool=x"}, "ut_option_bad_int"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_FALSE(applyEnvironment(c.given));
        // The whole list of keys is compared, so a second message after the first bad setting
        // would fail the case too.
        ASSERT_EQ(agentMessages().keys(), std::vector<std::string>{c.key});
        // Recorded as the first agent message in the list the client will get.
        auto recorded = properties(agent.options, "orvane.cmsgs.agent.1.");
        EXPECT_EQ(recorded.count("name"), 1u);
        EXPECT_EQ(recorded.count("severity"), 1u);
    }
    // Nothing is recorded once recording stopped (the client was entered).
    agent.recording = false;
    // This replaces agent, which turns recording on again, and issues ag_no_function as message 1.
    // Recording is therefore stopped once more before the error below, which must not show up as
    // message 2.
    applyEnvironment({});
    agent.recording = false;
    UT_Error(ag_messages, ag_no_function);
    EXPECT_EQ(properties(agent.options, "orvane.cmsgs.agent.2.").size(), 0u);
}

// ---- Connection file --------------------------------------------------------------

namespace {

// Writes the file beside its place and renames it there, so that the agent's
// wait never reads half of it.
void placeFile(const std::string &path, const std::string &text, mode_t mode = 0600)
{
    std::string tmp = path + ".tmp";
    {
        // The inner block ends the stream's life, which writes out and closes the file before it
        // is renamed. Without it the text could still be in the buffer when the file appears in
        // its place.
        std::ofstream out(tmp);
        out << text;
    }
    // The mode is set under the temporary name, so that the waiting agent does not find the file
    // with other permissions.
    chmod(tmp.c_str(), mode);
    rename(tmp.c_str(), path.c_str());
}

// Runs the wait on a new AgentState, so that the socket value and port seen afterwards come from
// this file alone. The call blocks while the file is marked incomplete; it returns 1 when the
// ports were taken and 0 when the file was refused with a message.
int waitFor(const std::string &path)
{
    agent = AgentState();
    agentMessages().issued.clear();
    UT_Option *option = UT_createOption("-ov_connection_file", path.c_str());
    int result = waitForConnectionFile("-ov_connection_file", option);
    UT_freeOption(option);
    return result;
}

} // namespace

TEST(AgentConnectionFile, IncompleteFileIsWaitedForThenPortsAreTaken)
{
    ovtest::ScratchDir dir;
    std::string path = dir / "conn.properties";
    placeFile(path, "Agent.Port=5000\nConnection.File.End=false\n");
    std::atomic<bool> finished{false};
    // Needs no atomic, since it is read only after join(). The flag finished is read while the
    // waiter still runs, and so it does.
    int result = -1;
    std::thread waiter([&] {
        result = waitFor(path);
        finished = true;
    });
    // However long this takes, the waiter cannot have finished: the file is not complete.
    EXPECT_FALSE(finished.load());
    // The host in front of the client port is dropped, so 6001 is left. The agent's port is turned
    // into "localhost:5000".
    placeFile(path, "Client.Port=somehost:6001\nAgent.Port=5000\nConnection.File.End=true\n");
    waiter.join();
    EXPECT_EQ(result, 1);
    EXPECT_STREQ(AG_GetSocketValue(), "localhost:5000");
    EXPECT_EQ(AG_GetCMPort(), 6001);
    EXPECT_TRUE(agentMessages().issued.empty());
}

TEST(AgentConnectionFile, CompleteFilesGiveTheirPorts)
{
    ovtest::ScratchDir dir;
    std::string path = dir / "conn.properties";
    // The end mark comes first here and last in the case before, so its place in the file does not
    // matter. The client port is what follows the last colon, so a:b:7003 gives 7003, and a file
    // without one is still good and leaves 0.
    struct {
        const char *text;
        const char *socket;
        int cmPort;
    } cases[] = {
        {"Connection.File.End=true\nAgent.Port=5001\nClient.Port=7002\n", "localhost:5001", 7002},
        {"Connection.File.End=true\nAgent.Port=5002\nClient.Port=a:b:7003\n", "localhost:5002",
         7003},
        {"Connection.File.End=true\nAgent.Port=5003\n", "localhost:5003", 0},
    };
    for (auto c : cases) {
        placeFile(path, c.text);
        EXPECT_EQ(waitFor(path), 1);
        EXPECT_STREQ(AG_GetSocketValue(), c.socket);
        EXPECT_EQ(AG_GetCMPort(), c.cmPort);
    }
}

TEST(AgentConnectionFile, AbsentOptionMeansNoConnection)
{
    agent = AgentState();
    // Without the option the call succeeds at once; the null socket value is what shows that no
    // connection is wanted.
    EXPECT_EQ(waitForConnectionFile("-ov_connection_file", nullptr), 1);
    EXPECT_EQ(AG_GetSocketValue(), nullptr);
    EXPECT_EQ(AG_GetCMPort(), 0);
}

TEST(AgentConnectionFile, BadFilesFailWithTheirMessages)
{
    ovtest::ScratchDir dir;
    std::string path = dir / "conn.properties";
    // The file is marked complete, so a missing agent port is an error and not a reason to go on
    // waiting. The message takes the file's path as its parameter.
    placeFile(path, "Connection.File.End=true\nClient.Port=7002\n");
    EXPECT_EQ(waitFor(path), 0);
    EXPECT_EQ(agentMessages().keys(), std::vector<std::string>{"ag_bad_connection_port"});
    EXPECT_EQ(agentMessages().issued[0].params, std::vector<std::string>{path});
    EXPECT_EQ(AG_GetSocketValue(), nullptr);

    // A file others can write is not believed.
    placeFile(path, "Connection.File.End=true\nAgent.Port=5000\n", 0666);
    chmod(path.c_str(), 0666);
    // Both the end mark and the port are good here, so the file's mode is the one thing left that
    // can make the wait fail.
    EXPECT_EQ(waitFor(path), 0);
    EXPECT_EQ(agentMessages().keys(), std::vector<std::string>{"ag_untrusted_connection_file"});
    EXPECT_EQ(AG_GetSocketValue(), nullptr);
}
