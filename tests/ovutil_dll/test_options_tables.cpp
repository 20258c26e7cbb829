// Option tables, the value checks and the engine options from the environment.

#include <gtest/gtest.h>

#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ov_test_support.h"
#include "test_options_support.h"
#include "ut_cmsg.h"
#include "ut_options.h"
#include "ut_string.h"

// Feeds option lists through the UT_ calls and checks return values, handler calls, leftover
// options and issued messages. The fixtures build on each other: one silences and records
// messages, one adds the log of handler calls, and one clears the environment variable afterwards.
// A typical test builds a list from texts, passes its address so that the library can take nodes
// out or put nodes in, and reads the rest back as strings. The handler log and the choice of a
// failing row are file-level variables, so they have to be reset before a run that looks at them.
extern char **environ;

using options_test::checkLinks;
using options_test::Pairs;

namespace {

// ---- Messages ------------------------------------------------------------------

// Records every message and keeps the default issuer quiet.
class Messages : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The flag is set after the assertion has passed, so a failed UT_SetMessages is tried
        // again by the next test, while a successful one is not repeated in this process.
        static bool quiet = false;
        if (!quiet) {
            ASSERT_EQ(UT_SetMessages("system:none"), 1);
            quiet = true;
        }
        // At level 3 both the duplicate warning (level 2 and up) and the deprecation warning
        // (level 3) are issued. Tests lower the level, so it is put back here and in TearDown.
        UT_SetWarningLevel(3);
        issued.clear();
    }
    void TearDown() override { UT_SetWarningLevel(3); }

    std::vector<std::string> keys() const { return recorder.keys(); }

    ovtest::MessageRecorder recorder;
    // An alias for the recorder's own vector, not a copy: clearing it empties the recording. It
    // has to stay below recorder, because members are initialised in the order they are declared.
    std::vector<ovtest::IssuedMessage> &issued = recorder.issued;
};

// ---- Tables ----------------------------------------------------------------------

// What the handlers saw, in call order: "name=value" or "name absent".
std::vector<std::string> calls;
// Name of the row whose handler shall report failure, compared with case; null lets all handlers
// succeed.
const char *failingRow = nullptr;

// Shared handler of all rows in Table. It records the call before it decides on the result, so a
// failing row shows up in calls too.
int recordCall(const char *name, UT_Option *option)
{
    if (option == nullptr) {
        calls.push_back(std::string(name) + " absent");
    } else {
        // The value is used without a null check. That holds because UT_applyOptions turns down a
        // row's option without a value before it runs a handler.
        calls.push_back(std::string(name) + "=" + option->value);
    }
    return failingRow == nullptr || strcmp(failingRow, name) != 0;
}

// Four rows and the null-terminated array that UT_applyOptions walks. The order of rows is the
// handler order the tests expect. The array points at members of the same object, so a copied
// Table would still refer to the rows of the original.
struct Table {
    UT_OptionDescriptor function{
        "-ov_function", "function short help", "function long help", 0, recordCall, nullptr};
    UT_OptionDescriptor debug{"-ov_debug", "debug short help", "debug long help",
                              1,           recordCall,         nullptr};
    UT_OptionDescriptor old{"-ov_old",       "-ov_old is deprecated; use -ov_new.\n",
                            "old long help", UT_OPTION_DEPRECATED,
                            recordCall,      nullptr};
    UT_OptionDescriptor port{"-ov_port", "port short help", "port long help",
                             0,          recordCall,        nullptr};
    UT_OptionDescriptor *rows[5] = {&function, &debug, &old, &port, nullptr};

    // Runs also when a failed ASSERT leaves the test early, so the rows do not keep options beyond
    // the test.
    ~Table() { UT_resetOptions(rows); }
};

// Keeps the order of the texts and any duplicates; no texts give a null list. A text without '='
// makes an option whose value is null. Options that no row takes remain the caller's to free.
UT_OptionList *listOf(const std::vector<const char *> &texts)
{
    UT_OptionList *list = nullptr;
    for (const char *text : texts) {
        UT_appendToOptionList(&list, UT_createOptionFromString(text));
    }
    return list;
}

class OptionTable : public Messages {
protected:
    void SetUp() override
    {
        Messages::SetUp();
        // These variables outlive the fixture object, so what an earlier test left in them would
        // otherwise count here.
        calls.clear();
        failingRow = nullptr;
    }
};

TEST_F(OptionTable, HandlersRunInTableOrderAlsoForAbsentOptions)
{
    Table table;
    UT_OptionList *list = listOf(
        {"-ov_port=52991", "orvane.a=1", "-OV_FUNCTION=memory", "-ov_unknown=x", "-ov_unknown"});
    // Names match without regard to case: the -ov_function row takes -OV_FUNCTION. The handler is
    // given the row's spelling, while the stored option keeps its own.
    EXPECT_EQ(UT_applyOptions(table.rows, &list), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"-ov_function=memory", "-ov_debug absent",
                                               "-ov_old absent", "-ov_port=52991"}));
    // Options no row names stay behind, in their order, even one without a value.
    EXPECT_EQ(Pairs(list),
              (std::vector<std::string>{"orvane.a=1", "-ov_unknown=x", "-ov_unknown"}));
    checkLinks(list);
    // The rows hold what they took until they are reset.
    ASSERT_NE(table.function.option, nullptr);
    EXPECT_STREQ(table.function.option->name, "-OV_FUNCTION");
    EXPECT_EQ(table.debug.option, nullptr);
    EXPECT_TRUE(issued.empty());
    UT_resetOptions(table.rows);
    EXPECT_EQ(table.function.option, nullptr);
    EXPECT_EQ(table.port.option, nullptr);
    UT_freeOptionList(&list);
}

// Duplicates are resolved while the rows collect their options, so the handler runs once, with the
// last value, whatever the warning level.
TEST_F(OptionTable, LaterValueWinsAndTheDuplicateWarningNeedsLevelTwo)
{
    struct Case {
        unsigned warningLevel;
        bool warned;
    };
    // The threshold lies between 1 and 2. Each round needs a new Table and cleared recordings,
    // since the rows and both logs keep the results of the round before.
    for (const Case &c : {Case{3, true}, Case{2, true}, Case{1, false}, Case{0, false}}) {
        SCOPED_TRACE(c.warningLevel);
        Table table;
        calls.clear();
        issued.clear();
        UT_SetWarningLevel(c.warningLevel);
        UT_OptionList *list =
            listOf({"-ov_port=1", "-ov_function=memory", "-ov_port=2", "-ov_port=3"});
        EXPECT_EQ(UT_applyOptions(table.rows, &list), 1);
        EXPECT_EQ(calls.back(), "-ov_port=3");
        // All four options are gone: the two replaced -ov_port values have left the list as well,
        // not just the one that won.
        EXPECT_EQ(list, nullptr);
        if (c.warned) {
            // Three values mean two replacements: 2 displaces 1, then 3 displaces 2. Each warning
            // quotes the value being dropped, not the new one.
            ASSERT_EQ(issued.size(), 2u);
            EXPECT_EQ(issued[0].key, "ut_dup_opt");
            EXPECT_EQ(issued[0].text, "Argument \"-ov_port\" is specified multiple times;\n"
                                      "ignoring previous value of \"1\".\n");
            EXPECT_EQ(issued[1].text, "Argument \"-ov_port\" is specified multiple times;\n"
                                      "ignoring previous value of \"2\".\n");
        } else {
            EXPECT_TRUE(issued.empty());
        }
    }
}

TEST_F(OptionTable, OptionWithoutValueStopsBeforeAnyHandler)
{
    Table table;
    // Two options lack a value, but no row names -ov_x, so the single message is about -ov_port.
    UT_OptionList *list = listOf({"-ov_function=memory", "-ov_other=1", "-ov_port", "-ov_x"});
    EXPECT_EQ(UT_applyOptions(table.rows, &list), 0);
    // Options are collected for the whole table first and handlers run in a second pass. The
    // -ov_function row already holds its option here, yet its handler has not been called.
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(issued.size(), 1u);
    EXPECT_EQ(issued[0].key, "ut_option_no_value");
    EXPECT_EQ(issued[0].text, "No value specified for option -ov_port.\n");
    // Nothing is lost: the bad option stays in the list where it was, the rows
    // before it keep what they took.
    EXPECT_EQ(Pairs(list), (std::vector<std::string>{"-ov_other=1", "-ov_port", "-ov_x"}));
    checkLinks(list);
    ASSERT_NE(table.function.option, nullptr);
    EXPECT_STREQ(table.function.option->value, "memory");
    UT_freeOptionList(&list);
}

TEST_F(OptionTable, FailingHandlerStopsTheTable)
{
    Table table;
    failingRow = "-ov_debug";
    UT_OptionList *list = listOf({"-ov_port=7"});
    EXPECT_EQ(UT_applyOptions(table.rows, &list), 0);
    // The failing row is the second of four: the first handler ran, the second was recorded and
    // failed, and those of -ov_old and -ov_port were not reached.
    EXPECT_EQ(calls, (std::vector<std::string>{"-ov_function absent", "-ov_debug absent"}));
    // The first pass ran to its end: later rows hold their options all the same.
    ASSERT_NE(table.port.option, nullptr);
    EXPECT_STREQ(table.port.option->value, "7");
    EXPECT_EQ(list, nullptr);
}

TEST_F(OptionTable, DeprecatedRowWarnsWhenGivenAtLevelThree)
{
    struct Case {
        const char *given;
        unsigned warningLevel;
        bool warned;
    };
    // The first two cases differ in level alone and place the threshold at 3. The last gives an
    // option that the deprecated row does not name.
    const Case cases[] = {
        {"-ov_old=1", 3, true},
        {"-ov_old=1", 2, false},
        {"-ov_new=1", 3, false}, // absent: no warning
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.given) + " at " + std::to_string(c.warningLevel));
        Table table;
        issued.clear();
        UT_SetWarningLevel(c.warningLevel);
        UT_OptionList *list = listOf({c.given});
        EXPECT_EQ(UT_applyOptions(table.rows, &list), 1);
        if (c.warned) {
            ASSERT_EQ(issued.size(), 1u);
            EXPECT_EQ(issued[0].key, "ut_deprecated_opt");
            // The message is the row's short help text, unchanged, so a deprecated row has to
            // carry a complete sentence with its newline there.
            EXPECT_EQ(issued[0].text, "-ov_old is deprecated; use -ov_new.\n");
        } else {
            EXPECT_TRUE(issued.empty());
        }
        // In the first two cases the row took the option and the list is empty by now; -ov_new=1
        // is still in it and has to be freed.
        UT_freeOptionList(&list);
    }
}

TEST_F(OptionTable, EmptyListAndEmptyTable)
{
    Table table;
    UT_OptionList *list = nullptr;
    EXPECT_EQ(UT_applyOptions(table.rows, &list), 1);
    // An empty list is no shortcut: all four handlers are still called, each with a null option.
    EXPECT_EQ(calls.size(), 4u);
    UT_OptionDescriptor *empty[] = {nullptr};
    list = listOf({"-ov_port=1"});
    // A table holding just the terminator succeeds and takes nothing.
    EXPECT_EQ(UT_applyOptions(empty, &list), 1);
    EXPECT_EQ(Pairs(list), (std::vector<std::string>{"-ov_port=1"}));
    UT_freeOptionList(&list);
}

// ---- Value checks ------------------------------------------------------------------

class ValueCheck : public Messages {};

TEST_F(ValueCheck, SingleValue)
{
    struct Case {
        const char *value;
        int expected;
        const char *message; // the text of ut_option_bad_value, when issued
    };
    // Blanks around the value and letter case do not matter, but the whole word must match, so
    // "tru" fails. The message quotes the trimmed value: " tru " is shown as -ov_x=tru.
    const Case cases[] = {
        {"true", 1, nullptr},
        {"  FaLsE \t", 1, nullptr},
        {"maybe", 0, "Invalid option: -ov_x=maybe, should be -ov_x=[true|false|auto].\n"},
        {" tru ", 0, "Invalid option: -ov_x=tru, should be -ov_x=[true|false|auto].\n"},
        {"", 0, "Invalid option: -ov_x=, should be -ov_x=[true|false|auto].\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        issued.clear();
        UT_Option *option = UT_createOption("-ov_x", c.value);
        // The allowed values are variable arguments without a count, so a null pointer must end
        // them. The cast gives it the same pointer type as the texts before it.
        EXPECT_EQ(UT_validateSingleValue(option, "true", "false", "auto", (char *)nullptr),
                  c.expected);
        EXPECT_STREQ(option->value, c.value); // checks never change the option
        if (c.message == nullptr) {
            EXPECT_TRUE(issued.empty());
        } else {
            ASSERT_EQ(issued.size(), 1u);
            EXPECT_EQ(issued[0].key, "ut_option_bad_value");
            EXPECT_EQ(issued[0].text, c.message);
        }
        UT_freeOption(option);
    }
}

TEST_F(ValueCheck, NumericValue)
{
    struct Case {
        const char *value;
        long min, max;
        int expected;
    };
    // Both bounds are inclusive: 1 passes in 1..1, while 0 and 11 fail in 1..10. Outer blanks and
    // a sign are accepted, but the rest must be decimal digits to the end, so 0x10 fails although
    // 16 would be in range. In the last case the upper bound is the largest 64-bit long: a
    // conversion that merely clamps would land inside the range, so overflow has to be noticed
    // separately.
    const Case cases[] = {
        {"5", 1, 10, 1},
        {"  -3 ", -5, 5, 1},
        {"+7", 0, 10, 1},
        {"1", 1, 1, 1},
        {"0", 1, 10, 0},
        {"11", 1, 10, 0},
        {"", 0, 10, 0},
        {"   ", 0, 10, 0},
        {"12abc", 0, 100, 0},
        {"0x10", 0, 100, 0},
        {"1.5", 0, 100, 0},
        {"- 3", -5, 5, 0},
        {"99999999999999999999", 0, 0x7fffffffffffffffL, 0}, // beyond long
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        issued.clear();
        UT_Option *option = UT_createOption("-ov_n", c.value);
        EXPECT_EQ(UT_validateNumericValue(option, c.min, c.max), c.expected);
        if (c.expected) {
            EXPECT_TRUE(issued.empty());
        } else {
            ASSERT_EQ(issued.size(), 1u);
            EXPECT_EQ(issued[0].key, "ut_option_bad_int");
            // Malformed and out-of-range values share one message, which quotes the trimmed text;
            // for three blanks it ends in "-ov_n=." with nothing between. UT_trim returns a new
            // text that is freed below.
            char *trimmed = UT_trim(c.value);
            EXPECT_EQ(issued[0].text,
                      std::string("Invalid integer specified in -ov_n=") + trimmed + ".\n");
            UT_FREE(trimmed);
        }
        UT_freeOption(option);
    }
}

TEST_F(ValueCheck, MatchesAndBooleans)
{
    struct Case {
        const char *value; // NULL: no value
        const char *text;
        int matches;
        int boolean;
    };
    // Both sides are trimmed and compared whole without regard to case, so "memo" does not match
    // "memory". As a boolean just the word true counts: "yes" and "1" give 0. A null value matches
    // nothing and is false.
    const Case cases[] = {
        {" Performance ", "performance", 1, 0},
        {"memory", " MEMORY\t", 1, 0},
        {"memory", "memo", 0, 0},
        {"TRUE", "true", 1, 1},
        {" true\n", "x", 0, 1},
        {"yes", "yes", 1, 0},
        {"1", "1", 1, 0},
        {nullptr, "true", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(null)");
        UT_Option *option = UT_createOption("-ov_x", c.value);
        EXPECT_EQ(UT_matches(option, c.text), c.matches);
        EXPECT_EQ(UT_getBooleanValue(option), c.boolean);
        UT_freeOption(option);
    }
    EXPECT_EQ(UT_getBooleanValue(nullptr), 0);
    EXPECT_TRUE(issued.empty());
}

TEST_F(ValueCheck, OptionWithoutValueIsRejectedNotRead)
{
    UT_Option *option = UT_createOption("-ov_x", nullptr);
    EXPECT_EQ(UT_validateSingleValue(option, "a", (char *)nullptr), 0);
    EXPECT_EQ(UT_validateNumericValue(option, 0, 1), 0);
    // Compared before the call with a null option below, so the two messages belong to the two
    // checks above, and the null case is held to its return value alone.
    EXPECT_EQ(keys(), (std::vector<std::string>{"ut_option_no_value", "ut_option_no_value"}));
    EXPECT_EQ(UT_validateSingleValue(nullptr, "a", (char *)nullptr), 0);
    UT_freeOption(option);
}

// ---- ORVANE_ENGINE_OPTIONS ---------------------------------------------------------

// What a child process started now sees of the variable: its value or "unset".
std::string childSees()
{
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the write end becomes standard output and the read end is closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char sh[] = "/bin/sh";
    char dashC[] = "-c";
    // The form with '-' and no colon prints "unset" just for a missing variable; one that is set
    // but empty prints nothing, so the two can be told apart.
    char script[] = "printf %s \"${ORVANE_ENGINE_OPTIONS-unset}\"";
    char *argv[] = {sh, dashC, script, nullptr};
    pid_t pid = 0;
    // Passes the environment as it is at this moment, so an earlier setenv or unsetenv in this
    // process shows in the child.
    EXPECT_EQ(posix_spawn(&pid, sh, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its own write end first, or the read loop below would wait forever
    // for the end of the data.
    close(out[1]);
    std::string seen;
    char buffer[256];
    ssize_t n;
    // Reads to the end before waiting for the child, so output larger than the pipe's buffer could
    // not leave both sides stuck.
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
        seen.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return seen;
}

class EngineOptions : public Messages {
protected:
    void TearDown() override
    {
        // Needed when a test stops before the library has removed the variable; it would otherwise
        // leak into the next test.
        unsetenv("ORVANE_ENGINE_OPTIONS");
        Messages::TearDown();
    }
};

TEST_F(EngineOptions, MergesRecordsAndRemovesTheVariable)
{
    // Four words: the quotes keep "-ov_debug=util:3, args" together despite its blank, and the
    // last word repeats the first one's name in capitals.
    const char *value = "-ov_function=performance \"-ov_debug=util:3, args\" -ov_flag "
                        "-OV_FUNCTION=coverage";
    ASSERT_EQ(setenv("ORVANE_ENGINE_OPTIONS", value, 1), 0);
    EXPECT_EQ(childSees(), value); // the probe sees what is there

    // Word 1 displaces memory, and word 4 displaces performance, by then the first of that name.
    // The value none stays because each word replaces one option. The numbered properties are not
    // replaced, so number 1 still shows performance.
    UT_OptionList *list = listOf({"-ov_function=memory", "-ov_port=1", "-ov_function=none"});
    UT_AddOrvaneOptions(&list, "engine");

    // Each word goes to the front after its property; a word replaces the first
    // option of its name, so the later -OV_FUNCTION also replaces the earlier word.
    EXPECT_EQ(Pairs(list), (std::vector<std::string>{
                               "orvane.engine.ORVANE_ENGINE_OPTIONS.4=-OV_FUNCTION=coverage",
                               "-OV_FUNCTION=coverage",
                               "orvane.engine.ORVANE_ENGINE_OPTIONS.3=-ov_flag",
                               "-ov_flag",
                               "orvane.engine.ORVANE_ENGINE_OPTIONS.2=-ov_debug=util:3, args",
                               "-ov_debug=util:3, args",
                               "orvane.engine.ORVANE_ENGINE_OPTIONS.1=-ov_function=performance",
                               std::string("orvane.engine.ORVANE_ENGINE_OPTIONS=") + value,
                               "-ov_port=1",
                               "-ov_function=none",
                           }));
    checkLinks(list);
    ASSERT_EQ(issued.size(), 1u);
    EXPECT_EQ(issued[0].key, "ut_using_orvane_options");
    EXPECT_EQ(issued[0].text,
              std::string("engine: Using ORVANE_ENGINE_OPTIONS \"") + value + "\"\n");

    // getenv looks at this process, childSees at what a new child would inherit; the variable must
    // be gone from both.
    EXPECT_EQ(getenv("ORVANE_ENGINE_OPTIONS"), nullptr);
    EXPECT_EQ(childSees(), "unset");
    // The same pointer is passed to the next merge, which relies on the free having set it to
    // null.
    UT_freeOptionList(&list);

    // A second merge finds nothing to take.
    UT_AddOrvaneOptions(&list, "engine");
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(issued.size(), 1u);
}

// A word that names no option ("=x", or an empty quoted word) makes no
// nameless option, which no settings file could carry; it is still recorded.
TEST_F(EngineOptions, WordsWithoutANameMakeNoOption)
{
    ASSERT_EQ(setenv("ORVANE_ENGINE_OPTIONS", "=x -ov_a=1 \"\"", 1), 0);
    UT_OptionList *list = listOf({"-ov_port=1"});
    UT_AddOrvaneOptions(&list, "engine");
    // The numbers count words, not options, so the nameless words still use up 1 and 3. In "1==x"
    // the first '=' comes from Pairs and the second belongs to the word.
    EXPECT_EQ(Pairs(list), (std::vector<std::string>{
                               "orvane.engine.ORVANE_ENGINE_OPTIONS.3=",
                               "orvane.engine.ORVANE_ENGINE_OPTIONS.2=-ov_a=1",
                               "-ov_a=1",
                               "orvane.engine.ORVANE_ENGINE_OPTIONS.1==x",
                               "orvane.engine.ORVANE_ENGINE_OPTIONS==x -ov_a=1 \"\"",
                               "-ov_port=1",
                           }));
    for (const UT_OptionList *node = list; node != nullptr; node = node->next)
        EXPECT_STRNE("", node->option->name);
    checkLinks(list);
    UT_freeOptionList(&list);
}

TEST_F(EngineOptions, MissingOrEmptyVariableChangesNothing)
{
    // The cast gives both elements one type; a bare nullptr beside a string literal would not let
    // the loop deduce its list.
    for (const char *value : {(const char *)nullptr, ""}) {
        SCOPED_TRACE(value != nullptr ? "empty" : "missing");
        if (value != nullptr) {
            ASSERT_EQ(setenv("ORVANE_ENGINE_OPTIONS", value, 1), 0);
        } else {
            unsetenv("ORVANE_ENGINE_OPTIONS");
        }
        UT_OptionList *list = listOf({"-ov_port=1"});
        UT_AddOrvaneOptions(&list, "ovlauncher");
        EXPECT_EQ(Pairs(list), (std::vector<std::string>{"-ov_port=1"}));
        EXPECT_TRUE(issued.empty());
        UT_freeOptionList(&list);
    }
}

TEST_F(EngineOptions, QuotedWordsAndAnEmptyListForTheLauncher)
{
    // The words are UTF-8 texts: the C locale's code set cannot convert them and
    // the UTF-8 one need not, so they arrive unchanged either way.
    const char *value = "  '-ov_x=a b'  -ov_y=\"\" -ov_name=\xc3\xa9t\xc3\xa9 \"unclosed";
    ASSERT_EQ(setenv("ORVANE_ENGINE_OPTIONS", value, 1), 0);
    UT_OptionList *list = nullptr;
    UT_AddOrvaneOptions(&list, "ovlauncher");
    // Quotes are removed wherever they stand in a word, so -ov_y=\"\" becomes an option with an
    // empty value, not one without a value. The word with the unclosed quote yields neither an
    // option nor a numbered property, but the words before it count, and the unnumbered property
    // keeps the full text.
    EXPECT_EQ(Pairs(list),
              (std::vector<std::string>{
                  "orvane.ovlauncher.ORVANE_ENGINE_OPTIONS.3=-ov_name=\xc3\xa9t\xc3\xa9",
                  "-ov_name=\xc3\xa9t\xc3\xa9",
                  "orvane.ovlauncher.ORVANE_ENGINE_OPTIONS.2=-ov_y=",
                  "-ov_y=",
                  "orvane.ovlauncher.ORVANE_ENGINE_OPTIONS.1=-ov_x=a b",
                  "-ov_x=a b",
                  std::string("orvane.ovlauncher.ORVANE_ENGINE_OPTIONS=") + value,
              }));
    checkLinks(list);
    EXPECT_EQ(childSees(), "unset");
    UT_freeOptionList(&list);
}

} // namespace
