// Option records, option lists and option texts.

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_options_support.h"
#include "ut_memory.h"
#include "ut_options.h"

using options_test::checkLinks;
using options_test::freeWords;
using options_test::Names;
using options_test::Pairs;
using ovtest::take;

namespace {

// Exercises option records, the linked lists that hold them, and the functions that take option
// texts and command texts apart. Records are built from a name and value or from "name=value"
// text, then handed to a list, which frees them with itself; a refused or removed record belongs
// to the caller. List tests compare the contents as string vectors through Names and Pairs, and
// run checkLinks after changes. Text tests walk tables of cases, copy the returned words into
// vectors, and only then free the arrays with freeWords.
struct FromStringCase {
    const char *text;
    const char *name;
    const char *value; // NULL: no value
};

TEST(OptionRecord, CreateFromStringSplitsAtTheFirstEquals)
{
    // Only the first "=" separates, so "a=b=c" has the value "b=c". "a=" has an empty value while
    // "-ov_flag" has none at all, and the record keeps the two apart.
    const FromStringCase cases[] = {
        {"-ov_function=memory", "-ov_function", "memory"},
        {"a=b=c", "a", "b=c"},
        {"a=", "a", ""},
        {"-ov_flag", "-ov_flag", nullptr},
        {"=x", "", "x"},
        {"", "", nullptr},
    };
    for (const FromStringCase &c : cases) {
        SCOPED_TRACE(c.text);
        UT_Option *option = UT_createOptionFromString(c.text);
        ASSERT_NE(option, nullptr);
        EXPECT_STREQ(option->name, c.name);
        if (c.value == nullptr) {
            EXPECT_EQ(option->value, nullptr);
        } else {
            EXPECT_STREQ(option->value, c.value);
        }
        // Back to text: a missing value prints as nothing after "=".
        std::string expected = std::string(c.name) + "=" + (c.value != nullptr ? c.value : "");
        // The way back is not exact for a record without a value: "-ov_flag" comes back as
        // "-ov_flag=".
        EXPECT_EQ(take(UT_createStringFromOption(option)), expected);
        UT_freeOption(option);
    }
    EXPECT_EQ(UT_createOptionFromString(nullptr), nullptr);
}

TEST(OptionRecord, CreateCopiesAndSetValueReplaces)
{
    // Arrays rather than literals, because the test overwrites them after the record is made.
    char name[] = "-ov_x";
    char value[] = "one";
    UT_Option *option = UT_createOption(name, value);
    // Changing the caller's buffers must not show in the record, which proves that it holds its
    // own copies.
    name[0] = value[0] = 'Z';
    EXPECT_STREQ(option->name, "-ov_x");
    EXPECT_STREQ(option->value, "one");

    // The new value may be the old one itself (a self-assignment must not read
    // freed memory).
    char *stored = UT_setOptionValue(option, option->value);
    // The answer is the pointer now stored in the record, not necessarily the one passed in.
    EXPECT_EQ(stored, option->value);
    EXPECT_STREQ(option->value, "one");
    // A NULL value removes the old one and leaves the record with its name alone.
    EXPECT_EQ(UT_setOptionValue(option, nullptr), nullptr);
    EXPECT_EQ(option->value, nullptr);
    UT_freeOption(option);

    UT_Option *bare = UT_createOption("-ov_y", nullptr);
    EXPECT_EQ(bare->value, nullptr);
    UT_freeOption(bare);
    UT_freeOption(nullptr);
}

TEST(OptionList, AppendAndPrependKeepOrderAndLinks)
{
    // A NULL pointer is the empty list; the first append makes it point at the new node.
    UT_OptionList *list = nullptr;
    UT_OptionList *b = UT_appendToOptionList(&list, UT_createOption("b", "2"));
    UT_appendToOptionList(&list, UT_createOption("c", "3"));
    // Prepending changes the head, so the function takes the address of the list pointer and moves
    // it to the new node.
    UT_OptionList *a = UT_prependToOptionList(&list, UT_createOption("a", "1"));
    EXPECT_EQ(list, a);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b", "c"}));
    checkLinks(list);

    // Prepending at a node that is not the first one, or a NULL option, adds
    // nothing and answers the node the pointer names.
    UT_OptionList *middle = b;
    UT_Option *refused = UT_createOption("x", "9");
    EXPECT_EQ(UT_prependToOptionList(&middle, refused), b);
    // The refused record never entered the list, so freeing the list would not free it.
    UT_freeOption(refused);
    // The two functions answer a NULL option differently: prepend gives the current head, append
    // gives NULL.
    EXPECT_EQ(UT_prependToOptionList(&list, nullptr), a);
    EXPECT_EQ(UT_appendToOptionList(&list, nullptr), nullptr);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b", "c"}));
    checkLinks(list);

    // The call resets the caller's pointer to NULL, so a second call finds an empty list and does
    // nothing.
    UT_freeOptionList(&list);
    EXPECT_EQ(list, nullptr);
    UT_freeOptionList(&list);
}

TEST(OptionList, FindIgnoresCaseAndTakesTheFirst)
{
    UT_OptionList *list = nullptr;
    // A record may lack a name. It stands first here so that every search of this list has to step
    // over it.
    UT_appendToOptionList(&list, UT_createOption(nullptr, "nameless"));
    UT_appendToOptionList(&list, UT_createOption("-ov_Function", "first"));
    UT_appendToOptionList(&list, UT_createOption("-OV_FUNCTION", "second"));
    UT_appendToOptionList(&list, UT_createOption("orvane.x", nullptr));

    UT_Option *found = UT_findOption(list, "-ov_function");
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->value, "first");
    // The whole name has to match; a mere beginning of a stored name finds nothing.
    EXPECT_EQ(UT_findOption(list, "-ov_functio"), nullptr);
    EXPECT_EQ(UT_findOption(list, nullptr), nullptr);
    EXPECT_EQ(UT_findOption(nullptr, "a"), nullptr);
    ASSERT_NE(UT_findOption(list, "ORVANE.X"), nullptr);

    UT_freeOptionList(&list);
}

TEST(OptionList, FindAndRemoveUnlinksHeadMiddleAndTail)
{
    UT_OptionList *list = nullptr;
    // The name "b" occurs twice, so removing it must take the first one and leave the later one in
    // place.
    for (const char *name : {"a", "b", "c", "d", "b"}) {
        UT_appendToOptionList(&list, UT_createOption(name, name));
    }
    // The steps build on each other: left holds the names that remain after this and all earlier
    // removals, so the order of the rows matters.
    struct Step {
        const char *remove;
        std::vector<std::string> left;
    };
    const Step steps[] = {
        {"B", {"a", "c", "d", "b"}}, // middle, first of two
        {"a", {"c", "d", "b"}},      // head
        {"b", {"c", "d"}},           // tail
        {"zz", {"c", "d"}},          // absent
        {"c", {"d"}},
        {"d", {}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.remove);
        // The search ignores case, so "B" finds "b". It takes the address of the list pointer
        // because removing the head must move that pointer to the next node.
        UT_Option *removed = UT_findAndRemoveOption(&list, step.remove);
        if (strcmp(step.remove, "zz") == 0) {
            EXPECT_EQ(removed, nullptr);
        } else {
            // ASSERT stops the test here on NULL, before the name is read through the pointer.
            ASSERT_NE(removed, nullptr);
            EXPECT_STRCASEEQ(removed->name, step.remove);
            UT_freeOption(removed); // the caller owns it now
        }
        EXPECT_EQ(Names(list), step.left);
        checkLinks(list);
    }
    // Removing the last node must leave NULL, the same empty list the test began with.
    EXPECT_EQ(list, nullptr);
}

TEST(OptionList, CopiesAreDeepAndKeepOrder)
{
    UT_OptionList *source = nullptr;
    UT_appendToOptionList(&source, UT_createOption("orvane.a", "1"));
    UT_appendToOptionList(&source, UT_createOption("-ov_x", nullptr));
    UT_appendToOptionList(&source, UT_createOption("ORVANE.b", "2"));
    // This name is shorter than the prefix "Orvane." and matches it only up to its own end, so it
    // must not be collected.
    UT_appendToOptionList(&source, UT_createOption("orvan", "3"));

    UT_OptionList *collected = nullptr;
    // An entry already in the target shows that collecting adds behind it: the result starts with
    // "kept=0".
    UT_appendToOptionList(&collected, UT_createOption("kept", "0"));
    UT_collectOptionsWithPrefix(&collected, source, "Orvane.");
    UT_OptionList *all = nullptr;
    UT_collectOptionsWithPrefix(&all, source, "");
    UT_OptionList *appended = nullptr;
    UT_appendListToOptionList(&appended, source);

    UT_freeOptionList(&source); // the copies must not share anything with it
    // The prefix is compared without case but the names keep their own spelling, so "orvane.a" and
    // "ORVANE.b" both appear unchanged.
    EXPECT_EQ(Pairs(collected), (std::vector<std::string>{"kept=0", "orvane.a=1", "ORVANE.b=2"}));
    EXPECT_EQ(Pairs(all),
              (std::vector<std::string>{"orvane.a=1", "-ov_x", "ORVANE.b=2", "orvan=3"}));
    EXPECT_EQ(Pairs(appended), Pairs(all));
    checkLinks(collected);
    checkLinks(all);
    UT_freeOptionList(&collected);
    UT_freeOptionList(&all);
    UT_freeOptionList(&appended);
}

TEST(OptionList, OrderedRetrievalFollowsTheNumbers)
{
    // What follows the prefix must be a plain decimal number from 1 to 99999 without leading
    // zeros; any other entry is left out. The field named what only labels the case in a failure
    // message.
    struct Case {
        const char *what;
        std::vector<std::string> source;
        const char *prefix;
        std::vector<std::string> expected;
    };
    // Sorting goes by number and not by text: "p.10" comes after "p.3", although it would come
    // before "p.2" as a string.
    const Case cases[] = {
        {"numeric order, gaps skipped, case-blind prefix",
         {"p.3=c", "p.10=j", "P.1=a", "other=x", "p.2=b"},
         "p.",
         {"P.1=a", "p.2=b", "p.3=c", "p.10=j"}},
        {"leading zeros, zero, words, signs and numbers above 99999 are dropped",
         {"p.01=z", "p.0=z", "p.x=z", "p.+4=z", "p.4 =z", "p.100000=z", "p.99999=last", "p.4=d"},
         "p.",
         {"p.4=d", "p.99999=last"}},
        {"the first of one number wins",
         {"p.1=first", "p.1=second", "p.2=b"},
         "p.",
         {"p.1=first", "p.2=b"}},
        {"an empty prefix numbers the whole names", {"2=b", "x1=z", "1=a"}, "", {"1=a", "2=b"}},
        {"nothing numbered", {"p.=a", "p=b"}, "p.", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UT_OptionList *source = nullptr;
        for (const std::string &text : c.source) {
            UT_appendToOptionList(&source, UT_createOptionFromString(text.c_str()));
        }
        // A snapshot taken before the call, to compare with the source afterwards.
        std::vector<std::string> before = Pairs(source);
        UT_OptionList *ordered = UT_retrieveOrderedOptionList(source, c.prefix);
        EXPECT_EQ(Pairs(ordered), c.expected);
        // When no entry qualifies the answer is NULL, the empty list, which is also what the loop
        // frees without harm.
        EXPECT_EQ(ordered == nullptr, c.expected.empty());
        EXPECT_EQ(Pairs(source), before); // the source is only read
        checkLinks(ordered);
        // Both lists are freed separately, so the ordered one must own copies of its records;
        // shared ones would be freed twice.
        UT_freeOptionList(&ordered);
        UT_freeOptionList(&source);
    }
}

TEST(OptionText, CompareOption)
{
    // The name must be followed by "=" or by the end of the text. In "-ov_debugger" a "g" follows
    // "-ov_debug", so the answer is 0, and a blank there fails in the same way.
    struct Case {
        const char *text;
        const char *name;
        int expected;
    };
    const Case cases[] = {
        {"-ov_debug", "-ov_debug", 1},   {"-ov_debug=x", "-ov_debug", 1},
        {"-OV_DEBUG=x", "-ov_debug", 1}, {"-ov_debugger", "-ov_debug", 0},
        {"-ov_debu", "-ov_debug", 0},    {"-ov_debug x", "-ov_debug", 0},
        {nullptr, "-ov_debug", 0},       {"-ov_debug", nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        EXPECT_EQ(UT_compareOption(c.text, c.name), c.expected);
    }
}

TEST(OptionText, ParseOptionSplitsValuesAtCommas)
{
    struct Case {
        const char *text;
        const char *name;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {"-ov_x=a,b,c", "-ov_x", {"a", "b", "c"}},
        {"-ov_x=,a,,b,", "-ov_x", {"a", "b"}},    // empty pieces skipped
        {"-ov_x= a , b", "-ov_x", {" a ", " b"}}, // not trimmed
        {"-ov_x=a=b,c", "-ov_x", {"a=b", "c"}},
        {"-ov_x=", "-ov_x", {}},
        {"-ov_x=,,", "-ov_x", {}},
        {"-ov_x", "-ov_x", {}},
        {nullptr, "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        char *name = nullptr;
        // Starts at -1 so that a call which forgets to set the count cannot pass for one that
        // found no values.
        int count = -1;
        char **values = UT_parseOption(c.text, &name, &count);
        // The name is set even when there are no values, and a NULL text gives an empty name
        // rather than NULL.
        EXPECT_STREQ(name, c.name);
        UT_FREE(name);
        EXPECT_EQ(count, static_cast<int>(c.values.size()));
        // The array is NULL exactly when there are no values; callers get no empty array.
        EXPECT_EQ(values == nullptr, c.values.empty());
        std::vector<std::string> got;
        for (int i = 0; i < count; ++i) {
            got.push_back(values[i]);
        }
        EXPECT_EQ(got, c.values);
        freeWords(values, count);

        // Without an out name the values are the same.
        values = UT_parseOption(c.text, nullptr, &count);
        EXPECT_EQ(count, static_cast<int>(c.values.size()));
        freeWords(values, count);
    }
}

TEST(OptionText, SingleValues)
{
    // A value comes back only when exactly one non-empty piece follows "=". ",a," counts as one
    // because empty pieces are skipped, while "a,b" has two and gives NULL.
    struct Case {
        const char *text;
        const char *value; // NULL: no single value
    };
    const Case cases[] = {
        {"-ov_x=a", "a"},    {"-ov_x=,a,", "a"}, {"-ov_x=a,b", nullptr},
        {"-ov_x=", nullptr}, {"-ov_x", nullptr}, {nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        char *value = UT_getOptionValue(c.text);
        if (c.value == nullptr) {
            EXPECT_EQ(value, nullptr);
        } else {
            EXPECT_STREQ(value, c.value);
        }
        // UT_FREE accepts NULL, so the cases with and without a value share this line.
        UT_FREE(value);
    }
}

TEST(OptionText, OptionListValueScansTheArray)
{
    // The NULL at index 6 ends the scan even when the count is 8, so the entry at index 7 is never
    // seen. "-ov_yy=long" stands before "-ov_y=a,b" to show that a longer name does not match.
    const char *argv[] = {"java",      "-ov_x",   "-ov_yy=long", "-ov_y=a,b",
                          "-OV_Z=zed", "-ov_y=c", nullptr,       "-ov_w=after-null"};
    struct Case {
        // A count of 4 covers indexes 0 to 3, so "-OV_Z=zed" at index 4 is out of reach.
        int count;
        const char *name;
        const char *value;
    };
    const Case cases[] = {
        {8, "-ov_z", "zed"},   {-1, "-ov_z", "zed"}, // negative count: until the NULL entry
        {4, "-ov_z", nullptr},                       // beyond the count
        {8, "-ov_y", nullptr}, // the first match has two values: no later look
        {8, "-ov_x", nullptr}, // present without a value
        {8, "-ov_w", nullptr}, // after the NULL entry
        {8, "-ov_v", nullptr}, {8, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name != nullptr ? c.name : "(null)") + " " +
                     std::to_string(c.count));
        char *value = UT_getOptionListValue(argv, c.count, c.name);
        if (c.value == nullptr) {
            EXPECT_EQ(value, nullptr);
        } else {
            EXPECT_STREQ(value, c.value);
        }
        UT_FREE(value);
    }
    // A NULL array gives NULL whatever the count says.
    EXPECT_EQ(UT_getOptionListValue(nullptr, 3, "-ov_z"), nullptr);
}

TEST(OptionText, ParseOptionValuesTrimsPieces)
{
    // Blanks are trimmed only at the ends of a piece: " sys : none " keeps the ones around its
    // colon and becomes "sys : none".
    struct Case {
        const char *text;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {" sys : none , runtime", {"sys : none", "runtime"}},
        {",,a,,", {"a"}},
        {"a, ,b", {"a", "", "b"}}, // a blank piece is not empty: it trims to ""
        {"", {}},
        {",", {}},
        {nullptr, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        int count = -1;
        char **values = UT_parseOptionValues(c.text, &count);
        EXPECT_EQ(count, static_cast<int>(c.values.size()));
        if (c.values.empty()) {
            EXPECT_EQ(values, nullptr);
            // With no values the array is NULL, and the checks below would read through it.
            continue;
        }
        ASSERT_NE(values, nullptr);
        std::vector<std::string> got;
        for (int i = 0; i < count; ++i) {
            got.push_back(values[i]);
        }
        EXPECT_EQ(got, c.values);
        // The array has one entry more than the count, a closing NULL: two values fill indexes 0
        // and 1, and index 2 is NULL.
        EXPECT_EQ(values[count], nullptr);
        freeWords(values, count);
    }
}

// ---- Command texts -------------------------------------------------------------

std::vector<std::string> splitWords(const char *text)
{
    std::vector<std::string> words;
    char **array = UT_parseOptionString(text);
    for (char **word = array; word != nullptr && *word != nullptr; ++word) {
        words.push_back(*word);
    }
    freeWords(array, static_cast<int>(words.size()));
    return words;
}

TEST(OptionString, QuotesAndWhiteSpace)
{
    // Words end at white space outside quotes. Inside one kind of quote the other kind is an
    // ordinary character, and the enclosing quotes are removed. A quoted pair with nothing in it
    // still makes a word: the text a "" b gives three words, the middle one empty.
    struct Case {
        const char *text;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"  -ov_a=1\t-ov_b=2 \r\n", {"-ov_a=1", "-ov_b=2"}},
        {"\v-ov_a\f-ov_b", {"-ov_a", "-ov_b"}},
        {"\"-ov_x=a b\" 'c  d'", {"-ov_x=a b", "c  d"}},
        {"-ov_x=\"a b\"c", {"-ov_x=a bc"}}, // a quoted stretch joins its word
        {"pre'mid dle'post", {"premid dlepost"}},
        {"\"it's\" 'say \"hi\"'", {"it's", "say \"hi\""}},
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"''x", {"x"}},
        {"C:\\dir\\a b", {"C:\\dir\\a", "b"}}, // no backslash escape
        {"a \"unclosed b", {"a"}},             // a last word with an open quote is dropped
        {"a 'x\"", {"a"}},
        {"", {}},
        {" \t ", {}},
        {"\xc3\xa9t\xc3\xa9 \"\xe2\x82\xac 1\"", {"\xc3\xa9t\xc3\xa9", "\xe2\x82\xac 1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(splitWords(c.text), c.words);
    }
    // Called directly, since splitWords gives the same empty vector for a NULL array and for one
    // without words; here the pointer itself must be NULL.
    EXPECT_EQ(UT_parseOptionString(nullptr), nullptr);
    EXPECT_EQ(UT_parseOptionString("   "), nullptr);
}

TEST(OptionString, ManyWordsGrowTheArray)
{
    // Each word carries its own index, as in "-ov_w7=7", so one lost or doubled while the array
    // grows would shift all later ones and show up in the samples below.
    std::string text;
    for (int i = 0; i < 237; ++i) {
        text += "-ov_w" + std::to_string(i) + "=" + std::to_string(i) + " ";
    }
    std::vector<std::string> words = splitWords(text.c_str());
    ASSERT_EQ(words.size(), 237u);
    EXPECT_EQ(words[0], "-ov_w0=0");
    EXPECT_EQ(words[49], "-ov_w49=49");
    EXPECT_EQ(words[50], "-ov_w50=50");
    EXPECT_EQ(words[236], "-ov_w236=236");
}

// Python's POSIX shell-word splitter agrees with ours on texts without
// backslashes, unclosed quotes, vertical tabs and form feeds.
TEST(OptionString, AgreesWithPythonShellWords)
{
    // The shell's exit status is 0 only if python3 starts and runs an empty program. Without it
    // the test is skipped, not failed, as there is nothing to compare with.
    if (system("python3 -c '' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3 is not available";
    }
    // The third text mixes both quotes: its words are x'y, then z"w, then an empty one.
    const char *texts[] = {
        "-ov_function=performance -ov_debug=\"util:3,args\"",
        "\"a b\"'c d'e f",
        "x\"'\"y 'z\"w' \"\"",
        "  lead\ttrail  ",
        "-Dp='a \"quoted\" value' -Dq=\"it's\"",
        "\xc3\xa9 '\xc3\xbc x'",
        "''",
        "a''b \"\"c",
    };
    // All texts go over in one call, and the answers come back in the same order, so peer[i]
    // belongs to texts[i].
    std::vector<std::vector<std::string>> peer = options_test::pythonShellWords(
        std::vector<std::string>(std::begin(texts), std::end(texts)));
    // ASSERT, because the loop runs up to the size of peer and would index past texts if more
    // answers than texts came back.
    ASSERT_EQ(peer.size(), sizeof texts / sizeof texts[0]);
    for (size_t i = 0; i < peer.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(splitWords(texts[i]), peer[i]);
    }
}

} // namespace
