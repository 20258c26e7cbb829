// The issuer chain with issuers of our own, and the issuer that records a
// message as properties of an option list.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ov_test_support.h"
#include "ovlog.h"
#include "ut_cmsg.h"
#include "ut_debug.h"
#include "ut_options.h"

using ovtest::readFile;
using ovtest::ScratchDir;
using ovtest::StderrRedirect;

namespace {

// The tests push rows of a small message table through UT_Error, UT_Warning and UT_ConsoleMessage
// and compare what two added issuers and the default issuer saw, in which order and with which
// arguments. The added issuers stay in the process, so each test changes their behaviour through
// global handler slots that the fixture empties afterwards, along with the message routes. The
// later tests look at UT_PropertyIssuer, called from a handler or directly through record(), and
// compare the option list it builds as name and value pairs.
const int string_int[] = {UT_CMSG_PARAM_STRING, UT_CMSG_PARAM_INT32};

// These are indexes into rows, so the order here must match the order of the initializers there.
enum {
    row_error,
    row_fatal,
    row_warning,
    row_runtime,
    row_beyond,
    row_count
};

// Every row declares a string and then an int, which lets one reader, readCall, serve them all.
// Category 7 has no route, so the default issuer prints nothing for that row and answers 2.
const UT_Cmsg rows[row_count] = {
    {UT_CMSG_CAT_SYSTEM, "sys_error", UT_CMSG_SEV_ERROR, "error %s %d\n", 2, string_int},
    {UT_CMSG_CAT_SYSTEM, "sys_fatal", UT_CMSG_SEV_FATAL, "fatal %s %d\n", 2, string_int},
    {UT_CMSG_CAT_SYSTEM, "sys_warning", UT_CMSG_SEV_WARNING, "warning %s %d\n", 2, string_int},
    {UT_CMSG_CAT_RUNTIME, "runtime", UT_CMSG_SEV_INFO, "runtime %s %d\n", 2, string_int},
    {7, "beyond", UT_CMSG_SEV_ERROR, "beyond %s %d\n", 2, string_int},
};

// Two issuers are added once per process, "older" first; each hands the
// message to whatever the running test put in its slot (none: result 0).
using Handler = std::function<int(const UT_Cmsg *, va_list)>;
// The slots are global because an issuer is a plain function and cannot carry a lambda's captures.
Handler older_handler;
Handler newer_handler;

int olderIssuer(const UT_Cmsg *message, va_list args)
{
    // An empty std::function throws when called, so the slot is tested first; 0 passes the message
    // to the next issuer.
    return older_handler ? older_handler(message, args) : 0;
}

int newerIssuer(const UT_Cmsg *message, va_list args)
{
    return newer_handler ? newer_handler(message, args) : 0;
}

// What one issuer call saw; for the rows here, the arguments are read as
// their parameter types say.
struct Seen {
    std::string issuer;
    std::string key;
    std::string text;
    int number;
    bool operator==(const Seen &o) const
    {
        return issuer == o.issuer && key == o.key && text == o.text && number == o.number;
    }
};

// GoogleTest finds this by its name and argument type and uses it to show a Seen readably when a
// comparison fails.
void PrintTo(const Seen &s, std::ostream *os)
{
    *os << s.issuer << ":" << s.key << "(" << s.text << "," << s.number << ")";
}

// Reading uses up the list it is given. The chain tests therefore also check that one issuer's
// reading does not disturb the arguments of the next.
Seen readCall(const std::string &issuer, const UT_Cmsg *message, va_list args)
{
    Seen seen{issuer, message->key, "", 0};
    // A message without parameters, such as ut_message_io_fail, must not be read with va_arg,
    // since no argument is there. It keeps the empty text and the number 0.
    if (message->param_count == 2) {
        const char *text = va_arg(args, const char *);
        // A std::string must not be built from a null pointer, so null gets a visible text
        // instead.
        seen.text = text != nullptr ? text : "(null)";
        seen.number = va_arg(args, int);
    }
    return seen;
}

class CmsgChain : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The suite's set-up can run again in the same process, for example with --gtest_repeat. A
        // second installation would make each issuer see every message twice.
        static bool installed = false;
        if (!installed) {
            // The order matters: the issuer added last is called first, which is what the names of
            // the two handlers rely on.
            UT_ConsoleMessageIssuer(olderIssuer);
            UT_ConsoleMessageIssuer(newerIssuer);
            installed = true;
        }
    }
    // Entries without a target put their category back on standard error, so no test inherits a
    // route from an earlier one.
    void SetUp() override { ASSERT_EQ(UT_SetMessages("n,s,t,d,r"), 1); }
    void TearDown() override
    {
        // The handlers capture a test's local variables by reference, and those are gone by now.
        // They are dropped before UT_SetMessages, which can itself issue a message.
        older_handler = nullptr;
        newer_handler = nullptr;
        UT_SetMessages("n,s,t,d,r");
    }
};

TEST_F(CmsgChain, NewestFirstAndEveryIssuerSeesTheArguments)
{
    std::vector<Seen> calls;
    older_handler = [&](const UT_Cmsg *m, va_list a) {
        calls.push_back(readCall("older", m, a));
        return 0;
    };
    newer_handler = [&](const UT_Cmsg *m, va_list a) {
        calls.push_back(readCall("newer", m, a));
        return 0;
    };
    StderrRedirect err;
    EXPECT_EQ(UT_Error(rows, row_error, "hello", 42), 0);
    // Both issuers answered 0, so each was called once, the newer before the older.
    EXPECT_EQ(calls, (std::vector<Seen>{{"newer", "sys_error", "hello", 42},
                                        {"older", "sys_error", "hello", 42}}));
    // The default issuer comes last and still formats the arguments intact.
    EXPECT_EQ(err.text(), "Orvane Error: error hello 42\n");
}

TEST_F(CmsgChain, IssuerAnsweringOneGetsTheSameArgumentsAgain)
{
    std::vector<Seen> calls;
    int answers_of_one = 3;
    newer_handler = [&](const UT_Cmsg *m, va_list a) {
        calls.push_back(readCall("newer", m, a));
        // The counter goes 3, 2, 1, 0: the first three calls answer 1 and the fourth answers 0.
        // The newer issuer therefore sees the message four times before the older one sees it
        // once.
        return answers_of_one-- > 0 ? 1 : 0;
    };
    older_handler = [&](const UT_Cmsg *m, va_list a) {
        calls.push_back(readCall("older", m, a));
        return 0;
    };
    StderrRedirect err;
    EXPECT_EQ(UT_Warning(1, rows, row_warning, "again", -7), 0);
    Seen newer{"newer", "sys_warning", "again", -7};
    EXPECT_EQ(calls, (std::vector<Seen>{
                         newer, newer, newer, newer, {"older", "sys_warning", "again", -7}}));
    EXPECT_EQ(err.text(), "Orvane Warning: warning again -7\n");
}

TEST_F(CmsgChain, ResultIsTheDefaultIssuers)
{
    // Results other than 1 only pass the message on.
    newer_handler = [](const UT_Cmsg *, va_list) { return 2; };
    older_handler = [](const UT_Cmsg *, va_list) { return -5; };
    StderrRedirect err;
    // The 2 and the -5 of the added issuers are dropped; the 0 comes from the default issuer,
    // which printed the message.
    EXPECT_EQ(UT_Error(rows, row_error, "shown", 1), 0);
    // With the same handlers the result is now 2, the default issuer's answer for a category it
    // cannot route.
    EXPECT_EQ(UT_ConsoleMessage(rows, row_beyond, "never", 2), 2);
    EXPECT_EQ(err.text(), "Orvane Error: error shown 1\n");
}

TEST_F(CmsgChain, SystemNoneSuppressesErrorsOnceOthersListen)
{
    std::vector<std::string> keys;
    newer_handler = [&](const UT_Cmsg *m, va_list) {
        keys.push_back(m->key);
        return 0;
    };
    ASSERT_EQ(UT_SetMessages("system:none"), 1);
    StderrRedirect err;
    // The suppressed error stays hidden because other issuers are installed; with the default
    // issuer alone in the chain it would still be printed.
    EXPECT_EQ(UT_Error(rows, row_error, "quiet", 1), 0);
    EXPECT_EQ(UT_Error(rows, row_warning, "quiet", 2), 0);
    EXPECT_EQ(UT_Error(rows, row_fatal, "loud", 3), 0);
    EXPECT_EQ(err.text(), "Orvane Fatal Error: fatal loud 3\n");
    // Suppression concerns the default issuer's printing only, so the added issuer received all
    // three messages.
    EXPECT_EQ(keys, (std::vector<std::string>{"sys_error", "sys_warning", "sys_fatal"}));
}

TEST_F(CmsgChain, FailingFileNoticeGoesThroughTheChain)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    std::vector<Seen> calls;
    newer_handler = [&](const UT_Cmsg *m, va_list a) {
        calls.push_back(readCall("newer", m, a));
        return 0;
    };
    // /dev/full can be opened, so the routing succeeds; it is the later write that fails, for lack
    // of space.
    ASSERT_EQ(UT_SetMessages("runtime:/dev/full"), 1);
    StderrRedirect err;
    EXPECT_EQ(UT_Error(rows, row_runtime, "lost?", 5), 0);
    // The notice about the failed write is a message of its own and travels the chain after the
    // one that caused it. It has no parameters, hence the empty text and 0.
    EXPECT_EQ(calls, (std::vector<Seen>{{"newer", "runtime", "lost?", 5},
                                        {"newer", "ut_message_io_fail", "", 0}}));
    // The notice is printed first, then the message that the file did not take, so nothing is
    // lost.
    EXPECT_EQ(err.text(),
              "Orvane Error: File output error writing message file; further messages will be "
              "logged to the default error stream.\n"
              "runtime lost? 5\n");
}

// ---- UT_PropertyIssuer -------------------------------------------------------

using Properties = std::vector<std::pair<std::string, std::string>>;
// Stands for a null option value, which a std::string cannot hold, and keeps it distinct from an
// empty value.
const std::string null_value = "<NULL>";

// Copies the pairs in list order, so the result stays valid after the list is freed.
Properties properties(const UT_OptionList *list)
{
    Properties result;
    for (; list != nullptr; list = list->next)
        result.emplace_back(list->option->name,
                            list->option->value != nullptr ? list->option->value : null_value);
    return result;
}

// Turns a variable argument list into the va_list that UT_PropertyIssuer takes, which tests the
// issuer without the chain. New options go to the end of *list, and the caller frees them.
void record(const char *prefix, unsigned long n, UT_OptionList **list, const UT_Cmsg *message, ...)
{
    va_list args;
    va_start(args, message);
    UT_PropertyIssuer(prefix, n, list, message, args);
    va_end(args);
}

TEST_F(CmsgChain, RecordingIssuerWritesNumberedProperties)
{
    UT_OptionList *list = nullptr;
    unsigned long count = 0;
    newer_handler = [&](const UT_Cmsg *m, va_list a) {
        // The count is raised before the call, so the two messages are numbered 1 and 2 in their
        // property names.
        UT_PropertyIssuer("orvane.cmsg.orvane", ++count, &list, m, a);
        return 0;
    };
    StderrRedirect err;
    UT_Error(rows, row_error, "first", 12);
    UT_Warning(0, rows, row_warning, "second", -1);
    // A message yields four properties of its own and then a type and a value for each parameter:
    // 4 + 2 * 2 = 8 here, 16 for both messages.
    EXPECT_EQ(properties(list), (Properties{
                                    {"orvane.cmsg.orvane.1.category", "1"},
                                    {"orvane.cmsg.orvane.1.severity", "2"},
                                    {"orvane.cmsg.orvane.1.name", "sys_error"},
                                    {"orvane.cmsg.orvane.1.params", "2"},
                                    {"orvane.cmsg.orvane.1.parami.1.type", "0"},
                                    {"orvane.cmsg.orvane.1.param.1.value", "first"},
                                    {"orvane.cmsg.orvane.1.parami.2.type", "2"},
                                    {"orvane.cmsg.orvane.1.param.2.value", "12"},
                                    {"orvane.cmsg.orvane.2.category", "1"},
                                    {"orvane.cmsg.orvane.2.severity", "3"},
                                    {"orvane.cmsg.orvane.2.name", "sys_warning"},
                                    {"orvane.cmsg.orvane.2.params", "2"},
                                    {"orvane.cmsg.orvane.2.parami.1.type", "0"},
                                    {"orvane.cmsg.orvane.2.param.1.value", "second"},
                                    {"orvane.cmsg.orvane.2.parami.2.type", "2"},
                                    {"orvane.cmsg.orvane.2.param.2.value", "-1"},
                                }));
    // The message still reached the default issuer.
    EXPECT_EQ(err.text(), "Orvane Error: error first 12\nOrvane Warning: warning second -1\n");
    // The issuer only adds to the list; freeing it is left to the test.
    UT_freeOptionList(&list);
}

TEST(CmsgProperties, RecordsEveryParameterTypeAtItsExtremes)
{
    // UT_CMSG_PARAM_STRING1 is recorded with type 0, the same as UT_CMSG_PARAM_STRING, as
    // parameter 5 below shows.
    const int types[] = {UT_CMSG_PARAM_INT32,     UT_CMSG_PARAM_INT64,   UT_CMSG_PARAM_INT64_PTR,
                         UT_CMSG_PARAM_INT32,     UT_CMSG_PARAM_STRING1, UT_CMSG_PARAM_INT64,
                         UT_CMSG_PARAM_INT64_PTR, UT_CMSG_PARAM_STRING,  UT_CMSG_PARAM_INT32,
                         UT_CMSG_PARAM_INT64_PTR};
    const UT_Cmsg row = {UT_CMSG_CAT_RUNTIME, "mixed", UT_CMSG_SEV_INFO, "", 10, types};
    int64_t most = INT64_MAX;
    int64_t least = INT64_MIN;
    UT_OptionList *list = nullptr;
    // Narrow and wide arguments alternate, so any argument read with the wrong
    // width shifts everything after it.
    record("orvane.cmsgs.agent", 3, &list, &row, INT32_MIN, INT64_MIN, &most, INT32_MAX, "one",
           INT64_MAX, &least, static_cast<const char *>(nullptr), -1,
           static_cast<int64_t *>(nullptr));
    const std::string p = "orvane.cmsgs.agent.3.";
    // Ten parameters give 4 + 10 * 2 = 24 properties. A null string and a null int64_t pointer
    // both record a null value yet still use up their argument: the -1 after the null string
    // arrives intact.
    EXPECT_EQ(properties(list),
              (Properties{
                  {p + "category", "4"},       {p + "severity", "4"},
                  {p + "name", "mixed"},       {p + "params", "10"},
                  {p + "parami.1.type", "2"},  {p + "param.1.value", "-2147483648"},
                  {p + "parami.2.type", "3"},  {p + "param.2.value", "-9223372036854775808"},
                  {p + "parami.3.type", "4"},  {p + "param.3.value", "9223372036854775807"},
                  {p + "parami.4.type", "2"},  {p + "param.4.value", "2147483647"},
                  {p + "parami.5.type", "0"},  {p + "param.5.value", "one"},
                  {p + "parami.6.type", "3"},  {p + "param.6.value", "9223372036854775807"},
                  {p + "parami.7.type", "4"},  {p + "param.7.value", "-9223372036854775808"},
                  {p + "parami.8.type", "0"},  {p + "param.8.value", null_value},
                  {p + "parami.9.type", "2"},  {p + "param.9.value", "-1"},
                  {p + "parami.10.type", "4"}, {p + "param.10.value", null_value},
              }));
    UT_freeOptionList(&list);
}

TEST(CmsgProperties, AppendsAfterExistingOptionsAndKeepsNameIntact)
{
    // A null key must still produce the name property, with a null value, so that the number of
    // properties does not depend on the key.
    const UT_Cmsg row = {UT_CMSG_CAT_SYSTEM, nullptr, UT_CMSG_SEV_FATAL, "", 0, nullptr};
    UT_OptionList *list = nullptr;
    UT_appendToOptionList(&list, UT_createOption("-ov_function", "performance"));
    // A long prefix and a message number beyond 32 bits still make whole names.
    const std::string prefix(300, 'p');
    // The sum is 4294967313; cut to 32 bits it would appear in the names as 17.
    const unsigned long n = 4294967296UL + 17;
    record(prefix.c_str(), n, &list, &row);
    const std::string p = prefix + ".4294967313.";
    EXPECT_EQ(properties(list), (Properties{
                                    {"-ov_function", "performance"},
                                    {p + "category", "1"},
                                    {p + "severity", "1"},
                                    {p + "name", null_value},
                                    {p + "params", "0"},
                                }));
    UT_freeOptionList(&list);
}

TEST(CmsgProperties, UnknownTypeIsLoggedRecordsEmptyValueAndConsumesNothing)
{
    // The process log, with the category "error" on, in a file of our own.
    ScratchDir dir;
    std::string log_file = dir.file("error.log");
    // Installed for the rest of the process, as a program's log is.
    OVLog *log = new OVLog(("logfile(" + log_file + "),error:1").c_str(), 1, nullptr);
    // The log has to be installed before record() runs, or the line about the unknown type would
    // not reach this file.
    UT_SetDebugLog(log);

    const int types[] = {UT_CMSG_PARAM_INT32, 9, UT_CMSG_PARAM_STRING};
    const UT_Cmsg row = {UT_CMSG_CAT_SYSTEM, "odd", UT_CMSG_SEV_ERROR, "", 3, types};
    UT_OptionList *list = nullptr;
    // Three parameters are declared but only two arguments passed. If type 9 took one, parameter 2
    // would swallow "after" and parameter 3 would read past the end.
    record("orvane.cmsg.launcher", 1, &list, &row, 5, "after");
    const std::string p = "orvane.cmsg.launcher.1.";
    Properties got = properties(list);
    // 4 + 3 * 2 = 10 properties. It is an ASSERT because the indexes below depend on it: 0 to 3
    // describe the message, 4 and 5 the first parameter, 6 and 7 the second, 8 and 9 the third.
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(got[6], std::make_pair(p + "parami.2.type", std::string("9")));
    EXPECT_EQ(got[7], std::make_pair(p + "param.2.value", std::string("")));
    EXPECT_EQ(got[9], std::make_pair(p + "param.3.value", std::string("after")));
    UT_freeOptionList(&list);
    // The line may still sit in the stream's buffer, while readFile opens the file by name and
    // sees only what was written out.
    std::fflush(log->getStream());
    EXPECT_NE(readFile(log_file).find("error: unknown message parameter type: 9\n"),
              std::string::npos)
        << readFile(log_file);
}

} // namespace
