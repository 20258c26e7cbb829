// String helpers: suffix test, last occurrence, case-blind comparison,
// re-entrant tokenizer and trimming.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ov_test_support.h"
#include "ut_memory.h"
#include "ut_string.h"

using ovtest::take;

namespace {

// Reduces a comparison result to -1, 0 or 1, so the table below can state the direction alone: 'c'
// - 'd' and any other negative difference both become -1.
int sign(int value)
{
    return (value > 0) - (value < 0);
}

} // namespace

TEST(EndsWith, CaseSensitiveAndEmptyOrNullIsNoMatch)
{
    // An empty suffix is no match, even for an empty text, although by the usual definition every
    // string ends with the empty one.
    struct Case {
        const char *text, *suffix;
        int expected;
    } cases[] = {
        {"trace.log", ".log", 1}, {"trace.log", "trace.log", 1}, {"trace.LOG", ".log", 0},
        {"log", "trace.log", 0},  {"trace.log", "", 0},          {"", "", 0},
        {nullptr, ".log", 0},     {"trace.log", nullptr, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, UT_EndsWith(c.text, c.suffix))
            << (c.text ? c.text : "NULL") << " / " << (c.suffix ? c.suffix : "NULL");
}

TEST(Strrstr, FindsLastOccurrence)
{
    const char *text = "a.b.c.b";
    // The expected values are addresses inside text, which pins the occurrence and not just the
    // characters: "b" stands at offsets 2 and 6, and 6 must win.
    EXPECT_EQ(text + 6, UT_strrstr(text, "b"));
    EXPECT_EQ(text + 4, UT_strrstr(text, "c.b"));
    EXPECT_EQ(text, UT_strrstr(text, "a.b.c.b"));
    EXPECT_EQ(nullptr, UT_strrstr(text, "x"));
    EXPECT_EQ(nullptr, UT_strrstr(text, "a.b.c.b.")); // longer than the text
    EXPECT_EQ(text + 7, UT_strrstr(text, ""));        // empty part: the end
    EXPECT_EQ(nullptr, UT_strrstr("", "a"));
}

TEST(Strrstr, OverlappingOccurrences)
{
    // "aa" starts at offsets 0, 1 and 2; the answer is the last start, although it overlaps the
    // match at 1.
    const char *text = "aaaa";
    EXPECT_EQ(text + 2, UT_strrstr(text, "aa"));
}

TEST(CaseBlindCompare, WholeTextsAndLimitedLength)
{
    struct Case {
        const char *a, *b;
        // A limit of 2 compares only "ab" and gives equality, 3 reaches 'c' against 'd'. Limits of
        // 0 and -1 do not mean "compare nothing": those rows still expect the difference.
        int n;        // below -1000: UT_strcasecmp
        int expected; // sign of the result
    } cases[] = {
        {"Hello", "hELLO", -9999, 0}, {"abc", "abd", -9999, -1}, {"abd", "ABC", -9999, 1},
        {"ab", "abc", -9999, -1},     {"", "", -9999, 0},        {"ABC", "abd", 2, 0},
        {"ABC", "abd", 3, -1},        {"ABC", "abd", 0, -1},     {"ABC", "abd", -1, -1},
        {"abc", "ABC", 10, 0},        {"ab", "abc", 2, 0},       {"ab", "abc", 3, -1},
    };
    for (const Case &c : cases) {
        // The marker lies far below zero so that 0 and -1 remain usable as real limits for
        // UT_strncasecmp.
        int result = c.n < -1000 ? UT_strcasecmp(c.a, c.b) : UT_strncasecmp(c.a, c.b, c.n);
        EXPECT_EQ(c.expected, sign(result)) << c.a << " / " << c.b << " n=" << c.n;
    }
    // The difference of the first differing bytes after folding.
    EXPECT_EQ('c' - 'd', UT_strcasecmp("ABC", "abd"));
    // Bytes above 127 compare as unsigned, not as negative chars.
    EXPECT_GT(UT_strcasecmp("\xe9", "a"), 0);
    // A NULL text sorts before every text instead of crashing.
    EXPECT_EQ(0, UT_strcasecmp(nullptr, nullptr));
    EXPECT_LT(UT_strcasecmp(nullptr, ""), 0);
    EXPECT_GT(UT_strncasecmp("a", nullptr, 1), 0);
}

TEST(Strtok, SplitsLikeStrtokAndKeepsItsPlace)
{
    // A writable array, because a strtok-style tokenizer ends each token inside the text itself.
    char text[] = ",,alpha, beta,,gamma,";
    char *cursor = nullptr;
    std::vector<std::string> tokens;
    for (char *t = UT_strtok_r(text, ", ", &cursor); t != nullptr;
         t = UT_strtok_r(nullptr, ", ", &cursor))
        tokens.push_back(t);
    EXPECT_EQ((std::vector<std::string>{"alpha", "beta", "gamma"}), tokens);
    // Exhausted: further calls keep returning NULL.
    EXPECT_EQ(nullptr, UT_strtok_r(nullptr, ", ", &cursor));
}

TEST(Strtok, TwoTokenizersInterleaved)
{
    // Each text has its own cursor. With one hidden position, as in plain strtok, the call
    // expecting "2" would go on in b instead of a.
    char a[] = "1 2 3";
    char b[] = "x;y";
    char *ca = nullptr, *cb = nullptr;
    EXPECT_STREQ("1", UT_strtok_r(a, " ", &ca));
    EXPECT_STREQ("x", UT_strtok_r(b, ";", &cb));
    EXPECT_STREQ("2", UT_strtok_r(nullptr, " ", &ca));
    EXPECT_STREQ("y", UT_strtok_r(nullptr, ";", &cb));
    EXPECT_STREQ("3", UT_strtok_r(nullptr, " ", &ca));
    EXPECT_EQ(nullptr, UT_strtok_r(nullptr, ";", &cb));
    // A text of delimiters alone has no first token, so even the opening call returns NULL.
    char empty[] = "   ";
    char *ce = nullptr;
    EXPECT_EQ(nullptr, UT_strtok_r(empty, " ", &ce));
}

TEST(Trim, RemovesSurroundingWhiteSpaceOnly)
{
    struct Case {
        const char *text, *expected;
    } cases[] = {
        {"   ", ""}, {"", ""},           {" a b ", "a b"},      {"\t\nx\r\n", "x"},
        {"x", "x"},  {"  lead", "lead"}, {"trail \t", "trail"},
    };
    // take() copies and frees the returned string and turns NULL into "<null>", so a NULL result
    // for the blank texts would fail against "".
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, take(UT_trim(c.text))) << "[" << c.text << "]";
}
