// The default issuer on its own: printing with severity prefixes, routing by
// category, the warning level, UT_Fatal, UT_FindCmsg and the utility table.
// No issuer is ever added in this program, so the chain holds the default
// issuer alone (which changes how a suppressed error row is treated).

#include <pthread.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ov_test_support.h"
#include "ut_cmsg.h"

using ovtest::readFile;
using ovtest::ScratchDir;
using ovtest::StderrRedirect;

namespace {

// The tests issue rows of a message table and compare the text that reaches standard error or a
// routed file, and the result: 0 for a message handled, 2 for one that could not be delivered.
// UT_SetMessages decides where each category goes and UT_SetWarningLevel which warnings are issued
// at all. Both settings belong to the whole process, so the fixture resets them around every test.
// The last tests need no routing: they search tables by key and check that the utility table's
// indexes, parameter types and format texts agree.
const int one_string[] = {UT_CMSG_PARAM_STRING};
const int string_int[] = {UT_CMSG_PARAM_STRING, UT_CMSG_PARAM_INT32};

// The order must match the initializers of rows, since these values index that table. row_count
// serves both as the array size and as the "not found" result of UT_FindCmsg.
enum {
    row_fatal,
    row_error,
    row_warning,
    row_info,
    row_plain,
    row_cat_none,
    row_threshold,
    row_deadlock,
    row_runtime,
    row_cat_beyond,
    row_cat_negative,
    row_no_key,
    row_error_again,
    row_count
};

// The table holds its own edge cases: categories 5 and -1 lie outside the routable ones, one row
// has a null key that a search must step over, and the last repeats the key "sys_error" so that a
// search has two candidates.
const UT_Cmsg rows[row_count] = {
    {UT_CMSG_CAT_SYSTEM, "sys_fatal", UT_CMSG_SEV_FATAL, "fatal %s\n", 1, one_string},
    {UT_CMSG_CAT_SYSTEM, "sys_error", UT_CMSG_SEV_ERROR, "error %s %d\n", 2, string_int},
    {UT_CMSG_CAT_SYSTEM, "sys_warning", UT_CMSG_SEV_WARNING, "warning\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "sys_info", UT_CMSG_SEV_INFO, "info\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "sys_plain", UT_CMSG_SEV_NONE, "plain\n", 0, nullptr},
    {UT_CMSG_CAT_NONE, "cat_none", UT_CMSG_SEV_ERROR, "none-cat\n", 0, nullptr},
    {UT_CMSG_CAT_THRESHOLD_ASSERT, "threshold", UT_CMSG_SEV_ERROR, "threshold\n", 0, nullptr},
    {UT_CMSG_CAT_DEADLOCK, "deadlock", UT_CMSG_SEV_WARNING, "deadlock\n", 0, nullptr},
    {UT_CMSG_CAT_RUNTIME, "runtime", UT_CMSG_SEV_INFO, "runtime %s\n", 1, one_string},
    {5, "beyond", UT_CMSG_SEV_ERROR, "beyond\n", 0, nullptr},
    {-1, "negative", UT_CMSG_SEV_ERROR, "negative\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, nullptr, UT_CMSG_SEV_INFO, "no key\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "sys_error", UT_CMSG_SEV_ERROR, "second error\n", 0, nullptr},
};

// Every test starts and ends with all categories on standard error and the
// initial warning level.
class CmsgRouting : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        // One-letter prefixes name the categories, and an entry without a target means standard
        // error.
        ASSERT_EQ(UT_SetMessages("n,s,t,d,r"), 1);
        UT_SetWarningLevel(3);
    }
};

TEST_F(CmsgRouting, PrintsSeverityPrefixForCategorySystemOnly)
{
    // The result column tells a printed message, 0, from one whose category has no route, 2.
    struct Case {
        int row;
        const char *printed;
        int result;
    } cases[] = {
        {row_fatal, "Orvane Fatal Error: fatal A\n", 0},
        {row_error, "Orvane Error: error A 7\n", 0},
        {row_warning, "Orvane Warning: warning\n", 0},
        {row_info, "Orvane Info: info\n", 0},
        {row_plain, "plain\n", 0},
        {row_cat_none, "none-cat\n", 0},
        {row_threshold, "threshold\n", 0},
        {row_deadlock, "deadlock\n", 0},
        {row_runtime, "runtime A\n", 0},
        {row_cat_beyond, "", 2},
        {row_cat_negative, "", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(rows[c.row].key);
        StderrRedirect err;
        // Every row gets the same two arguments, even those whose format takes fewer; surplus
        // arguments are ignored.
        EXPECT_EQ(UT_Error(rows, c.row, "A", 7), c.result);
        EXPECT_EQ(err.text(), c.printed);
    }
}

TEST_F(CmsgRouting, ConsoleMessageIssuesLikeError)
{
    StderrRedirect err;
    EXPECT_EQ(UT_ConsoleMessage(rows, row_error, "B", -3), 0);
    EXPECT_EQ(err.text(), "Orvane Error: error B -3\n");
}

TEST_F(CmsgRouting, CategoryWordIsCaseInsensitivePrefix)
{
    // The words range from a single letter to the full name and mix upper and lower case. Each
    // must select the one category of its row.
    struct Case {
        const char *word;
        int row;
        const char *printed;
    } cases[] = {
        {"s", row_info, "Orvane Info: info\n"},
        {"system", row_info, "Orvane Info: info\n"},
        {"SyS", row_info, "Orvane Info: info\n"},
        {"t", row_threshold, "threshold\n"},
        {"THRESHOLD_ASSERT", row_threshold, "threshold\n"},
        {"n", row_cat_none, "none-cat\n"},
        {"none", row_cat_none, "none-cat\n"},
        {"dead", row_deadlock, "deadlock\n"},
        {"r", row_runtime, "runtime X\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        ScratchDir dir;
        std::string file = dir.file("messages.log");
        StderrRedirect err;
        // With the word "dead", for example, the routing text is "dead:" followed by the file's
        // path.
        ASSERT_EQ(UT_SetMessages((std::string(c.word) + ":" + file).c_str()), 1);
        EXPECT_EQ(UT_Error(rows, c.row, "X"), 0);
        // Another category still goes to standard error.
        int other = c.row == row_runtime ? row_deadlock : row_runtime;
        // The second row is chosen from a category that was not routed, which shows that the word
        // changed one category and left the other alone.
        UT_Error(rows, other, "Y");
        EXPECT_EQ(readFile(file), c.printed);
        EXPECT_EQ(err.text(), other == row_runtime ? "runtime Y\n" : "deadlock\n");
        // The category leaves the file before the scratch directory is removed, so the next case
        // starts from standard error again.
        ASSERT_EQ(UT_SetMessages((std::string(c.word) + ":default").c_str()), 1);
    }
}

TEST_F(CmsgRouting, RejectsUnknownOrEmptyCategoryWord)
{
    // "systemx" and "Deadlocks " are longer than the names they resemble, so they are no prefixes
    // of them. The empty word would fit every name and is refused as well. In the last case the
    // blanks before the word are skipped, but the one before the colon stays part of it.
    struct Case {
        const char *routing;
        const char *word;
    } cases[] = {
        {"bogus", "bogus"},
        {"systemx:none", "systemx"},
        {":none", ""},
        {"r:none,  Deadlocks : x", "Deadlocks "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.routing);
        StderrRedirect err;
        EXPECT_EQ(UT_SetMessages(c.routing), 0);
        // The complaint is itself a message of category system, hence the "Orvane Error: " prefix
        // and its way to standard error.
        EXPECT_EQ(err.text(),
                  std::string("Orvane Error: Unknown or ambiguous message category: \"") + c.word +
                      "\".\n");
    }
}

TEST_F(CmsgRouting, StopsAtFirstBadEntryKeepingEarlierOnes)
{
    ScratchDir dir;
    std::string first = dir.file("first.log");
    std::string later = dir.file("later.log");
    StderrRedirect err;
    // The first entry takes effect, the second fails, and the third is not looked at, so deadlock
    // messages stay on standard error.
    EXPECT_EQ(UT_SetMessages(("runtime:" + first + ",nothing,deadlock:" + later).c_str()), 0);
    UT_Error(rows, row_runtime, "kept");
    UT_Error(rows, row_deadlock);
    EXPECT_EQ(readFile(first), "runtime kept\n");
    // Opening a file for appending creates it, so its absence shows that the third entry was never
    // opened.
    EXPECT_FALSE(std::filesystem::exists(later));
    EXPECT_EQ(err.text(), "Orvane Error: Unknown or ambiguous message category: \"nothing\".\n"
                          "deadlock\n");
}

TEST_F(CmsgRouting, UnopenableFileReportsAndKeepsRoute)
{
    ScratchDir dir;
    std::string routed = dir.file("routed.log");
    // The parent directories do not exist, so opening this file for appending fails.
    std::string missing = dir.file("no/such/dir.log");
    StderrRedirect err;
    // Both entries name the same category: the first routes it, and the failing second must leave
    // that route in place.
    EXPECT_EQ(UT_SetMessages(("deadlock:" + routed + ",deadlock:" + missing).c_str()), 0);
    UT_Error(rows, row_deadlock);
    // Only the complaint is on standard error; the deadlock message went to the file routed
    // before.
    EXPECT_EQ(err.text(), "Orvane Error: Unable to open \"" + missing + "\" to append messages.\n");
    EXPECT_EQ(readFile(routed), "deadlock\n");
}

TEST_F(CmsgRouting, NoneSuppressesAndDefaultRestores)
{
    // The word "default", an empty target and a missing colon all mean the same.
    for (const char *restore : {"runtime:default", "runtime:", "runtime"}) {
        SCOPED_TRACE(restore);
        StderrRedirect err;
        ASSERT_EQ(UT_SetMessages("runtime:none"), 1);
        // A suppressed message counts as handled, so the result is 0 although nothing is printed.
        EXPECT_EQ(UT_Error(rows, row_runtime, "hidden"), 0);
        ASSERT_EQ(UT_SetMessages(restore), 1);
        EXPECT_EQ(UT_Error(rows, row_runtime, "shown"), 0);
        // One redirect spans both calls, so this also shows that the first message left no text.
        EXPECT_EQ(err.text(), "runtime shown\n");
    }
    // No routing text, or one without entries, changes nothing.
    EXPECT_EQ(UT_SetMessages(nullptr), 1);
    EXPECT_EQ(UT_SetMessages(""), 1);
    EXPECT_EQ(UT_SetMessages(",,"), 1);
}

TEST_F(CmsgRouting, SystemNoneStillShowsFatalAndLoneErrorRows)
{
    ASSERT_EQ(UT_SetMessages("system:none"), 1);
    StderrRedirect err;
    for (int row : {row_fatal, row_error, row_warning, row_info, row_plain})
        EXPECT_EQ(UT_Error(rows, row, "F", 1), 0);
    // Warning, info and plain rows vanish, though their result is 0 as well. The error row
    // survives because no other issuer is there to receive it.
    EXPECT_EQ(err.text(), "Orvane Fatal Error: fatal F\nOrvane Error: error F 1\n");
}

TEST_F(CmsgRouting, RoutedFileIsAppendedTo)
{
    ScratchDir dir;
    std::string file = dir.file("append.log");
    {
        // The inner scope closes the stream, so the earlier line is in the file before the routing
        // opens it.
        std::ofstream out(file);
        out << "earlier line\n";
    }
    ASSERT_EQ(UT_SetMessages(("sys:" + file).c_str()), 1);
    UT_Error(rows, row_warning);
    UT_Error(rows, row_error, "two", 2);
    // The file holds each message as soon as it is issued.
    EXPECT_EQ(readFile(file), "earlier line\nOrvane Warning: warning\nOrvane Error: error two 2\n");
}

TEST_F(CmsgRouting, FailingFileFallsBackToStandardError)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    ASSERT_EQ(UT_SetMessages("runtime:/dev/full"), 1);
    StderrRedirect err;
    // The file opened but does not take the write, so the notice and then the message itself go to
    // standard error. The result is still 0 because the message was delivered.
    EXPECT_EQ(UT_Error(rows, row_runtime, "first"), 0);
    EXPECT_EQ(UT_Error(rows, row_runtime, "second"), 0);
    // The notice appears once: after the first failure the category stays on standard error, and
    // the second message goes straight there.
    EXPECT_EQ(err.text(),
              "Orvane Error: File output error writing message file; further messages will be "
              "logged to the default error stream.\n"
              "runtime first\n"
              "runtime second\n");
}

// Several threads issue messages while the routed file fails under them: the
// file is given up once, no thread writes to a stream another has closed, and
// every message still reaches standard error. Many rounds, each with a newly
// routed file and the threads let go at once, so that writes meet the moment
// the file is given up. (In a child process: before the file was shared
// safely this crashed or hung; the alarm ends a hang.)
TEST_F(CmsgRouting, FailingFileUnderSeveralThreads)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    ovtest::inChild([] {
        // SIGALRM ends a process that does not handle it, so a deadlock stops the child after 30
        // seconds.
        alarm(30);
        // Each thread sends 300 * 4 = 1200 messages, and all four together 4800.
        const int kRounds = 300, kThreads = 4, kMessages = 4;
        StderrRedirect err;
        std::string failures;
        pthread_barrier_t start;
        // The extra place is for the thread that starts the others, which joins in the wait and
        // thereby lets a round begin.
        pthread_barrier_init(&start, nullptr, kThreads + 1);
        for (int round = 0; round < kRounds && failures.empty(); ++round) {
            // The previous round left the category on standard error, so the failing file has to
            // be routed anew for each round.
            if (UT_SetMessages("system:/dev/full") != 1)
                return std::string("routing refused");
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([t, &start] {
                    pthread_barrier_wait(&start);
                    for (int i = 0; i < kMessages; ++i)
                        UT_Error(rows, row_error, "thread", t);
                });
            pthread_barrier_wait(&start);
            // Every thread ends before the next routing, so a round's messages and its single
            // notice belong together.
            for (std::thread &thread : threads)
                thread.join();
        }
        pthread_barrier_destroy(&start);
        std::string text = err.text();
        err.restore();
        // Counting whole lines ignores the order in which the threads' output arrived.
        std::map<std::string, int> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines[line]++;
        for (int t = 0; t < kThreads; ++t)
            ovtest::expectEqual(
                failures, "messages of a thread", std::to_string(kRounds * kMessages),
                std::to_string(lines["Orvane Error: error thread " + std::to_string(t)]));
        // Exactly one notice per round, 300 in all: more would mean that two threads both gave up
        // the same file.
        ovtest::expectEqual(failures, "files given up", std::to_string(kRounds),
                            std::to_string(lines["Orvane Error: File output error writing message "
                                                 "file; further messages will be logged to the "
                                                 "default error stream."]));
        // Four thread lines and the notice make five. Any torn or mixed line would be a further
        // key in the map.
        ovtest::expectEqual(failures, "distinct lines", std::to_string(kThreads + 1),
                            std::to_string(lines.size()));
        return failures;
    });
}

TEST_F(CmsgRouting, FailingStandardErrorGivesTwo)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    {
        // The inner scope ends this redirect before the next one is set up.
        StderrRedirect full("/dev/full");
        EXPECT_EQ(UT_Error(rows, row_info), 2);
    }
    // The failure does not stick to the stream.
    StderrRedirect err;
    // A stdio stream keeps its error flag until it is cleared, so a result taken from a stale flag
    // would be 2 here as well.
    EXPECT_EQ(UT_Error(rows, row_info), 0);
    EXPECT_EQ(err.text(), "Orvane Info: info\n");
}

TEST_F(CmsgRouting, WarningIssuedOnlyAtOrBelowWarningLevel)
{
    // Warning level 0 turns warnings off entirely, even those of level 0. The UINT_MAX cases need
    // an unsigned comparison: read as a signed number, that level would be -1 and pass a warning
    // level of 1.
    struct Case {
        unsigned int warning_level;
        unsigned int level;
        bool issued;
    } cases[] = {
        {3, 0, true},         {3, 3, true},  {3, 4, false}, {2, 3, false},
        {2, 2, true},         {0, 0, false}, {0, 1, false}, {UINT_MAX, UINT_MAX, true},
        {1, UINT_MAX, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "warning level " << c.warning_level << ", level " << c.level);
        UT_SetWarningLevel(c.warning_level);
        StderrRedirect err;
        int result = UT_Warning(c.level, rows, row_warning);
        EXPECT_EQ(err.text(), c.issued ? "Orvane Warning: warning\n" : "");
        // A warning held back answers with the current warning level, for example 2 for level 3
        // under warning level 2. Under warning level 0 the result is 0 as well, so the printed
        // text has to be checked too.
        EXPECT_EQ(result, c.issued ? 0 : static_cast<int>(c.warning_level));
    }
}

TEST_F(CmsgRouting, WarningPassesItsArguments)
{
    StderrRedirect err;
    // The prefix follows the row's severity and not the function called, so an error row issued as
    // a warning still says "Error".
    UT_Warning(1, rows, row_error, "warned", 12);
    EXPECT_EQ(err.text(), "Orvane Error: error warned 12\n");
}

using CmsgFatalDeathTest = CmsgRouting;

TEST_F(CmsgFatalDeathTest, FatalPrintsAndExitsWithItsCode)
{
    // EXPECT_EXIT runs the statement in a child process and matches the pattern against its
    // standard error, so UT_Fatal can end that process without ending the test.
    EXPECT_EXIT(UT_Fatal(3, rows, row_fatal, "the end"), testing::ExitedWithCode(3),
                "^Orvane Fatal Error: fatal the end\n$");
    int count = 0;
    const UT_Cmsg *table = UT_GetUtilityMessages(&count);
    EXPECT_EXIT(UT_Fatal(2, table, ut_out_of_memory), testing::ExitedWithCode(2),
                "^Orvane Fatal Error: Out of memory; increase available memory or simplify\n"
                "Orvane instrumentation.\n$");
}

TEST_F(CmsgFatalDeathTest, FatalIsShownWhenSystemIsSuppressed)
{
    // The routing is changed inside the child, so the suppression does not reach this process.
    // Exit code 0 is no special case: UT_Fatal still ends the program.
    EXPECT_EXIT(
        {
            UT_SetMessages("system:none");
            UT_Fatal(0, rows, row_fatal, "anyway");
        },
        testing::ExitedWithCode(0), "^Orvane Fatal Error: fatal anyway\n$");
}

TEST(CmsgFind, FindsFirstRowWithKey)
{
    // A key that is not found gives the number of rows searched. A mere prefix, the empty string
    // and a null key all count as not found.
    struct Case {
        const char *key;
        int index;
    } cases[] = {
        {"sys_fatal", row_fatal}, {"sys_error", row_error}, // the first of two rows with this key
        {"runtime", row_runtime}, {"SYS_ERROR", row_count}, // case matters
        {"sys_", row_count},      {"", row_count},          {nullptr, row_count},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key == nullptr ? "(null)" : c.key);
        EXPECT_EQ(UT_FindCmsg(rows, row_count, c.key), c.index);
    }
    // The row count bounds the search.
    EXPECT_EQ(UT_FindCmsg(rows, row_runtime, "runtime"), row_runtime);
    EXPECT_EQ(UT_FindCmsg(rows, 0, "sys_fatal"), 0);
}

// The kinds of argument a printf format's conversions take, in order: 's' for
// a string, 'i' for an int. Anything else is reported as '?'.
std::string conversionKinds(const char *format)
{
    std::string kinds;
    for (const char *p = format; *p != '\0'; ++p) {
        if (*p != '%')
            continue;
        ++p;
        // "%%" prints a percent sign and takes no argument.
        if (*p == '%')
            continue;
        // strchr also finds the terminating zero of its own string, so the end of the format has
        // to be excluded separately. In "%#x" this step skips the '#'.
        while (std::strchr("#0- +", *p) != nullptr && *p != '\0')
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        // Precisions and length modifiers are not understood and end up here as '?', which makes
        // the comparison with the declared types fail instead of passing unnoticed.
        if (std::strchr("sdixXuc", *p) == nullptr || *p == '\0') {
            kinds += '?';
            // Without leaving here, the loop's own step would move past the end of the format.
            if (*p == '\0')
                break;
            continue;
        }
        // The unsigned conversions and 'c' also take an argument of int size. "%s: Using %s
        // \"%s\"" gives "sss", and "%#x" gives "i".
        kinds += *p == 's' ? 's' : 'i';
    }
    return kinds;
}

TEST(CmsgUtilityTable, RowsMatchTheirIndexesAndFormats)
{
// The index and its spelling come from the same word, so the two cannot drift apart in the list.
#define ROW(key)                                                                                   \
    {                                                                                              \
        key, #key                                                                                  \
    }
    // The entries stand in table order, because the loop below expects entry i to have index i.
    const struct {
        int index;
        const char *key;
    } names[] = {
        ROW(ut_out_of_memory),
        ROW(ut_tlsalloc_failed),
        ROW(ut_proc_ctl_open_err),
        ROW(ut_proc_ctl_write_err),
        ROW(ut_msg_append_err),
        ROW(ut_msg_bad_category),
        ROW(ut_option_no_value),
        ROW(ut_option_bad_value),
        ROW(ut_option_bad_int),
        ROW(ut_option_input_open_failed),
        ROW(ut_option_input_seek_failed),
        ROW(ut_option_output_open_failed),
        ROW(ut_option_output_failed),
        ROW(ut_option_bad_unicode_escape),
        ROW(ut_option_no_unicode_escape),
        ROW(ut_option_eof),
        ROW(ut_option_parse_err),
        ROW(ut_option_bad_name),
        ROW(ut_option_bad_separator),
        ROW(ut_option_bad_ovl),
        ROW(ut_option_missing_ovl_version),
        ROW(ut_option_bad_ovl_version),
        ROW(ut_option_missing_orvane_version),
        ROW(ut_option_dup_property),
        ROW(ut_option_ov_input),
        ROW(ut_option_xml),
        ROW(ut_unknown_host),
        ROW(ut_negotiate_err),
        ROW(ut_send_timeout),
        ROW(ut_bad_magic),
        ROW(ut_recv_timeout),
        ROW(ut_busy),
        ROW(ut_bad_version),
        ROW(ut_bad_product),
        ROW(ut_windows_err),
        ROW(ut_dup_opt),
        ROW(ut_deprecated_opt),
        ROW(ut_tick_sig_fail),
        ROW(ut_tick_proc_fail),
        ROW(ut_tick_bind_fail),
        ROW(ut_tick_mixed_avail),
        ROW(ut_unbind_fail),
        ROW(ut_sig_reset_fail),
        ROW(ut_no_cpu_timing),
        ROW(ut_message_io_fail),
        ROW(ut_using_orvane_options),
    };
#undef ROW
    int count = 0;
    const UT_Cmsg *table = UT_GetUtilityMessages(&count);
    // These are ASSERTs because the loop indexes both the table and the list up to 46.
    ASSERT_EQ(count, UT_MESSAGES_COUNT);
    ASSERT_EQ(count, 46);
    ASSERT_EQ(sizeof names / sizeof names[0], 46u);
    for (int i = 0; i < 46; ++i) {
        SCOPED_TRACE(names[i].key);
        EXPECT_EQ(names[i].index, i);
        ASSERT_NE(table[i].key, nullptr);
        EXPECT_STREQ(table[i].key, names[i].key);
        EXPECT_EQ(UT_FindCmsg(table, count, names[i].key), i);
        EXPECT_EQ(table[i].category, UT_CMSG_CAT_SYSTEM);
        // The severities run from fatal, 1, to info, 4, so the two bounds allow just those that
        // print a prefix.
        EXPECT_GE(table[i].severity, UT_CMSG_SEV_FATAL);
        EXPECT_LE(table[i].severity, UT_CMSG_SEV_INFO);

        // Builds the declared types in the letters of conversionKinds: a row declaring a string
        // and an int becomes "si". A type other than UT_CMSG_PARAM_INT32 counts as a string.
        std::string declared;
        for (int p = 0; p < table[i].param_count; ++p)
            declared += table[i].param_types[p] == UT_CMSG_PARAM_INT32 ? 'i' : 's';
        // The declared types and the format must agree, because issuers such as UT_PropertyIssuer
        // read the arguments by the types while the default issuer prints them by the format.
        EXPECT_EQ(declared, conversionKinds(table[i].text)) << table[i].text;
        // The type array is null exactly when the row has no parameters, so a reader may rely on
        // either.
        EXPECT_EQ(table[i].param_types == nullptr, table[i].param_count == 0);
    }
    EXPECT_EQ(UT_FindCmsg(table, count, "ut_no_such_row"), count);
}

TEST(CmsgUtilityTable, TextsWithEscapesAreExact)
{
    int count = 0;
    const UT_Cmsg *table = UT_GetUtilityMessages(&count);
    struct Case {
        int row;
        int severity;
        const char *text;
    } cases[] = {
        {ut_out_of_memory, UT_CMSG_SEV_FATAL,
         "Out of memory; increase available memory or simplify\nOrvane instrumentation.\n"},
        {ut_tlsalloc_failed, UT_CMSG_SEV_FATAL,
         "internal error: TlsAlloc() failed (errcode = %#x)\n"},
        {ut_msg_append_err, UT_CMSG_SEV_ERROR, "Unable to open \"%s\" to append messages.\n"},
        {ut_option_bad_unicode_escape, UT_CMSG_SEV_ERROR, "Invalid Unicode escape: \"\\u%s\".\n"},
        {ut_option_eof, UT_CMSG_SEV_ERROR, "Unexpected end of input reading file \"%s\"."},
        {ut_option_ov_input, UT_CMSG_SEV_ERROR,
         "Option \"-ov_input\" is not allowed in OVL file \"%s\""},
        {ut_option_xml, UT_CMSG_SEV_ERROR,
         "Unable to use file \"%s\"; XML format no longer supported"},
        {ut_dup_opt, UT_CMSG_SEV_WARNING,
         "Argument \"%s\" is specified multiple times;\nignoring previous value of \"%s\".\n"},
        {ut_deprecated_opt, UT_CMSG_SEV_WARNING, "%s"},
        {ut_message_io_fail, UT_CMSG_SEV_ERROR,
         "File output error writing message file; further messages will be logged to the "
         "default error stream.\n"},
        {ut_using_orvane_options, UT_CMSG_SEV_INFO, "%s: Using %s \"%s\"\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(table[c.row].key);
        EXPECT_EQ(table[c.row].severity, c.severity);
        EXPECT_STREQ(table[c.row].text, c.text);
    }
}

} // namespace
