// OVString: searches (judged against Java's String where the two agree by
// design), substrings, comparisons, growth, replacement, formatting, streams.

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ov_test_support.h"
#include "ovexception.h"
#include "ovstring.h"

namespace {

// Checks OVString through tables of inputs and expected results, plus short sequences where each
// step depends on the string left by the one before. The search table is used twice: first against
// its own expected columns, then by feeding the same rows to a small Java program and comparing
// its printed answers. Cases where OVString departs from Java are kept out of that table and
// tested separately, since adding them would make the Java comparison fail.
struct SearchCase {
    const char *text;
    const char *needle;
    // May be negative or past the end. indexOf treats a negative start as 0, while lastIndexOf
    // then finds nothing. For lastIndexOf it is the highest position where a match may begin: "aa"
    // in "aaaa" from 3 gives 2, because a match at 3 would not fit.
    int from;
    int indexOf;     // indexOf(needle, from)
    int lastIndexOf; // lastIndexOf(needle, from)
};

// Non-empty texts and needles: the region where OVString promises Java's answers.
const SearchCase search_cases[] = {
    {"abc", "abc", 0, 0, 0},     {"abc", "abc", 2, -1, 0},     {"abc", "abc", 99, -1, 0},
    {"abcabc", "abc", 0, 0, 0},  {"abcabc", "abc", 2, 3, 0},   {"abcabc", "abc", 3, 3, 3},
    {"abcabc", "abc", 5, -1, 3}, {"abcabc", "bc", 100, -1, 4}, {"abcabc", "c", 5, 5, 5},
    {"aaaa", "aa", 1, 1, 1},     {"aaaa", "aa", 3, -1, 2},     {"abc", "abcd", 0, -1, -1},
    {"abc", "x", 1, -1, -1},     {"abc", "a", -1, 0, -1},      {"abc", "c", -5, 2, -1},
    {"x.y.z", ".", 4, -1, 3},
};

// Needs no Java, so the table is still checked on machines where the next test is skipped.
TEST(OVStringSearch, StringSearchesFollowTheTable)
{
    for (const SearchCase &c : search_cases) {
        OVString s(c.text);
        EXPECT_EQ(c.indexOf, s.indexOf(OVString(c.needle), c.from))
            << "\"" << c.text << "\".indexOf(\"" << c.needle << "\", " << c.from << ")";
        EXPECT_EQ(c.lastIndexOf, s.lastIndexOf(OVString(c.needle), c.from))
            << "\"" << c.text << "\".lastIndexOf(\"" << c.needle << "\", " << c.from << ")";
    }
}

// The same table, with Java's String as the judge.
TEST(OVStringSearch, StringSearchesAgreeWithJava)
{
    ovtest::ScratchDir dir;
    std::string source = dir / "Search.java";
    {
        // The inner block closes the file, flushing it before the java command reads it; the same
        // holds for the cases file below.
        std::ofstream java(source);
        // The program reads one case per line with tab-separated fields, so no text or needle in
        // the table may contain a tab or a newline. The limit -1 keeps empty trailing fields from
        // being dropped by split.
        java << "import java.io.*;\n"
                "public class Search {\n"
                "  public static void main(String[] a) throws IOException {\n"
                "    BufferedReader in = new BufferedReader(new InputStreamReader(System.in));\n"
                "    for (String line; (line = in.readLine()) != null; ) {\n"
                "      String[] f = line.split(\"\\t\", -1);\n"
                "      int from = Integer.parseInt(f[2]);\n"
                "      System.out.println(f[0].indexOf(f[1], from) + \" \" + "
                "f[0].lastIndexOf(f[1], from));\n"
                "    }\n"
                "  }\n"
                "}\n";
    }
    std::string input = dir / "cases.txt";
    {
        std::ofstream cases(input);
        for (const SearchCase &c : search_cases)
            cases << c.text << "\t" << c.needle << "\t" << c.from << "\n";
    }
    int status = -1;
    // Given a .java file, the launcher compiles and runs it in one step. Standard error is merged
    // into the output so that a compile error can be shown by the assertion on the status.
    std::istringstream output(
        ovtest::runCommand("java '" + source + "' < '" + input + "' 2>&1", &status));
    std::vector<std::string> answers;
    // getline removes the newline; it is put back to match the text built with snprintf below.
    for (std::string line; std::getline(output, line);)
        answers.push_back(line + "\n");
    // 127 is the shell's status for a command it cannot find, so this must be tested before the
    // assertion that demands 0.
    if (status == 127)
        GTEST_SKIP() << "no java on PATH";
    ASSERT_EQ(0, status) << (answers.empty() ? "" : answers[0]);
    // Answers are paired with cases by position, so the counts must agree before indexing. Any
    // extra line the launcher prints also fails here.
    ASSERT_EQ(sizeof search_cases / sizeof search_cases[0], answers.size());
    for (size_t i = 0; i < answers.size(); i++) {
        const SearchCase &c = search_cases[i];
        OVString s(c.text);
        // Two ints of at most 11 characters, a space, a newline and the terminator need 25 bytes.
        char ours[64];
        snprintf(ours, sizeof ours, "%d %d\n", s.indexOf(OVString(c.needle), c.from),
                 s.lastIndexOf(OVString(c.needle), c.from));
        EXPECT_EQ(answers[i], ours)
            << "\"" << c.text << "\" / \"" << c.needle << "\" from " << c.from;
    }
}

// Java would answer 1 for "abc".lastIndexOf("", 1) and 0 for "".indexOf(""); OVString answers -1
// to both.
TEST(OVStringSearch, EdgesOutsideJavasRules)
{
    OVString abc("abc");
    OVString empty("");
    // An empty needle never matches backwards; an empty text has no positions.
    EXPECT_EQ(-1, abc.lastIndexOf(OVString(""), 1));
    EXPECT_EQ(-1, empty.indexOf(OVString("")));
    EXPECT_EQ(-1, empty.indexOf('a'));
    EXPECT_EQ(-1, abc.indexOf(OVString("c"), 3));
    // The one-argument forms search the whole text.
    EXPECT_EQ(0, abc.lastIndexOf(OVString("abc")));
    EXPECT_EQ(3, OVString("abcabc").lastIndexOf(OVString("abc")));
    EXPECT_EQ(-1, abc.lastIndexOf(OVString("abcd")));
    // Character searches.
    OVString s("a/b/c");
    EXPECT_EQ(1, s.indexOf('/'));
    EXPECT_EQ(3, s.indexOf('/', 2));
    EXPECT_EQ(3, s.lastIndexOf('/'));
    EXPECT_EQ(1, s.lastIndexOf('/', 2));
    // Unlike the string form, which accepts a start past the end, the character form finds nothing
    // when the start is beyond the last index, here 4.
    EXPECT_EQ(-1, s.lastIndexOf('/', 5));
    EXPECT_EQ(-1, s.lastIndexOf('/', -1));
    EXPECT_EQ(-1, s.indexOf('x'));
    // Where char is signed this byte is negative, so both sides of the comparison must treat it
    // the same way.
    EXPECT_EQ(1, OVString("a\xe9z").indexOf('\xe9'));
}

TEST(OVString, PrefixesAndSuffixes)
{
    OVString s("orvane.engine.env");
    EXPECT_TRUE(s.startsWith(OVString("orvane.")));
    EXPECT_TRUE(s.startsWith(OVString("engine"), 7));
    EXPECT_FALSE(s.startsWith(OVString("engine"), 8));
    // "env" begins at 14. From 15 only two characters remain, so the prefix cannot fit and the
    // answer is false.
    EXPECT_FALSE(s.startsWith(OVString("env"), 15));
    EXPECT_FALSE(s.startsWith(OVString("o"), -1));
    EXPECT_TRUE(s.endsWith(OVString(".env")));
    EXPECT_TRUE(s.endsWith(OVString("")));
    EXPECT_FALSE(OVString("v").endsWith(OVString("env")));
}

TEST(OVString, SubstringSwapsAndChecksItsBounds)
{
    OVString abc("abc");
    // Reversed bounds are swapped, so (2, 1) means (1, 2) and gives "b".
    EXPECT_STREQ("b", abc.substring(2, 1).c_str());
    EXPECT_STREQ("abc", abc.substring(0, 3).c_str());
    EXPECT_STREQ("bc", abc.substring(1).c_str());
    // A start equal to the length is still in range and gives an empty string.
    EXPECT_STREQ("", abc.substring(3).c_str());
    // The pair (4, 0) shows that swapping does not excuse a bound beyond the length 3.
    for (auto bounds : {std::make_pair(0, 4), std::make_pair(4, 0), std::make_pair(-1, 2)}) {
        try {
            abc.substring(bounds.first, bounds.second);
            ADD_FAILURE() << "no exception for " << bounds.first << ", " << bounds.second;
        } catch (const OVException &e) {
            EXPECT_STREQ("Index out of range with substring", e.getMessage());
        }
    }
}

TEST(OVString, CharacterAccessChecksTheIndex)
{
    OVString s("abc");
    EXPECT_EQ('c', s.charAt(2));
    // operator[] gives a writable reference into the string's own text, so the change shows in
    // c_str().
    s[0] = 'x';
    EXPECT_STREQ("xbc", s.c_str());
    // Index 3 equals the length: the terminator's position is out of range too.
    for (int bad : {3, -1, 100}) {
        try {
            s.charAt(bad);
            ADD_FAILURE() << bad;
        } catch (const OVException &e) {
            EXPECT_STREQ("index out of range", e.getMessage());
        }
        EXPECT_THROW(s[bad], OVException);
    }
}

TEST(OVString, ComparisonsAreOfUnsignedBytes)
{
    // compareTo must return exactly -1, 0 or 1, not just the right sign. A proper prefix sorts
    // before the longer text. The byte 0xe9 is 233 and sorts after 'z' at 122; compared as signed
    // char it would be negative and sort before it.
    struct {
        const char *a, *b;
        int expected;
    } cases[] = {
        {"a", "b", -1}, {"b", "a", 1},     {"ab", "a", 1},   {"a", "ab", -1},
        {"", "", 0},    {"abc", "abc", 0}, {"\xe9", "z", 1}, {"A", "a", -1},
    };
    for (const auto &c : cases) {
        OVString a(c.a), b(c.b);
        EXPECT_EQ(c.expected, a.compareTo(b)) << c.a << " vs " << c.b;
        EXPECT_EQ(c.expected < 0, a < b);
        EXPECT_EQ(c.expected > 0, a > b);
        EXPECT_EQ(c.expected <= 0, a <= b);
        EXPECT_EQ(c.expected >= 0, a >= b);
        EXPECT_EQ(c.expected == 0, a == b);
        EXPECT_EQ(c.expected != 0, a != b);
        EXPECT_EQ(c.expected == 0, a.equals(b));
    }
    EXPECT_TRUE(OVString("Engine").equalsIgnoreCase(OVString("eNGINE")));
    EXPECT_FALSE(OVString("Engine").equalsIgnoreCase(OVString("Engines")));
    // A null pointer builds the same value as an empty text.
    EXPECT_EQ(OVString(nullptr), OVString(""));
}

TEST(OVString, AppendingGrowsTheBuffer)
{
    // Capacity counts characters without the terminator, so "ab" starts out full at 2.
    OVString s("ab");
    EXPECT_EQ(2, s.getCapacity());
    s += 'c'; // full: capacity x 2 + 2
    EXPECT_EQ(6, s.getCapacity());
    s += OVString("def"); // fits
    EXPECT_EQ(6, s.getCapacity());
    s.concat(OVString("gh")); // grows to exactly the new length
    EXPECT_EQ(8, s.getCapacity());
    EXPECT_STREQ("abcdefgh", s.c_str());
    // The appended text lies in the very buffer that has to grow from 8 to 16, so it must still be
    // readable after the growth.
    s += s;
    EXPECT_STREQ("abcdefghabcdefgh", s.c_str());
    EXPECT_EQ(16, s.length());

    OVString big("a much longer text");
    OVString small("x");
    big = small; // the larger buffer is kept
    EXPECT_STREQ("x", big.c_str());
    EXPECT_EQ(1, big.length());
    EXPECT_EQ(18, big.getCapacity());
    small = OVString("grown beyond");
    EXPECT_STREQ("grown beyond", small.c_str());
    // Assigning a string to itself must not release or overwrite the text before it has been
    // copied.
    OVString &same = small;
    small = same; // small assigned to itself
    EXPECT_STREQ("grown beyond", small.c_str());
}

TEST(OVString, CaseTrimAndTruncate)
{
    OVString s(" \tMixed Case\n ");
    // trim and the case functions return new strings; s keeps its surrounding blanks, as the next
    // two expectations show. truncate, below, changes the string itself and ignores a length
    // beyond the end.
    EXPECT_STREQ("Mixed Case", s.trim().c_str());
    EXPECT_STREQ(" \tmixed case\n ", s.toLowerCase().c_str());
    EXPECT_STREQ(" \tMIXED CASE\n ", s.toUpperCase().c_str());
    EXPECT_STREQ("", OVString("   ").trim().c_str());
    OVString t("abcdef");
    t.truncate(10);
    EXPECT_STREQ("abcdef", t.c_str());
    t.truncate(3);
    EXPECT_STREQ("abc", t.c_str());
    EXPECT_EQ(3, t.length());
}

TEST(OVString, ReplaceScansLeftToRightOnce)
{
    // Inserted text is not scanned again, otherwise "a" to "aa" would never finish. Matches do not
    // overlap: "aaa" with "aa" to "b" takes the first two characters and leaves the last, giving
    // "ba". An empty search text changes nothing.
    struct {
        const char *text, *from, *to, *expected;
    } cases[] = {
        {"aaa", "a", "aa", "aaaaaa"}, {"abcabc", "bc", "X", "aXaX"},
        {"aaaa", "aa", "b", "bb"},    {"aaa", "aa", "b", "ba"},
        {"abc", "abc", "", ""},       {"abc", "", "x", "abc"},
        {"abc", "zz", "x", "abc"},    {"C:\\dir\\f", "\\", "/", "C:/dir/f"},
    };
    for (const auto &c : cases) {
        OVString s(c.text);
        s.replace(OVString(c.from), OVString(c.to));
        EXPECT_STREQ(c.expected, s.c_str()) << c.text << " " << c.from << "->" << c.to;
    }
    OVString s("a.b.c");
    s.replace('.', '/');
    EXPECT_STREQ("a/b/c", s.c_str());
}

TEST(OVString, FormatAndValueOf)
{
    OVString s("old");
    s.format("%s=%d", "key", 42);
    EXPECT_STREQ("key=42", s.c_str());
    std::string longText(5000, 'q');
    s.format("<%s>", longText.c_str()); // far beyond twice the format's length
    // 5000 characters plus the two brackets, which puts the closing one at index 5001.
    EXPECT_EQ(5002, s.length());
    EXPECT_EQ('>', s.charAt(5001));
    s.format("");
    EXPECT_STREQ("", s.c_str());

    EXPECT_STREQ("true", OVString::valueOf(true).c_str());
    EXPECT_STREQ("false", OVString::valueOf(false).c_str());
    EXPECT_STREQ("-5", OVString::valueOf(-5).c_str());
    // 4000000000 does not fit a signed 32-bit int, so this fails if the value passes through one.
    EXPECT_STREQ("4000000000", OVString::valueOf(4000000000u).c_str());
    EXPECT_STREQ("x", OVString::valueOf('x').c_str());
    // The character must not be used as a format string, where a lone percent sign is not valid.
    EXPECT_STREQ("%", OVString::valueOf('%').c_str());
    // The cast picks the const char * overload; a bare nullptr does not name a type to convert
    // from.
    EXPECT_STREQ("", OVString::valueOf((const char *)nullptr).c_str());
    EXPECT_STREQ("1.500000", OVString::valueOf(1.5f).c_str());
    // This value and the next need a 64-bit long; the second is the largest unsigned one.
    EXPECT_STREQ("-9000000000", OVString::valueOf(-9000000000L).c_str());
    EXPECT_STREQ("18446744073709551615", OVString::valueOf(18446744073709551615UL).c_str());
}

TEST(OVString, StreamsWriteTheTextAndReadWords)
{
    std::ostringstream out;
    out << OVString("one two") << "|";
    EXPECT_EQ("one two|", out.str());

    std::string longWord(5000, 'w');
    // Extraction skips the blanks before a word and stops at the next one, whether space, tab or
    // newline.
    std::istringstream in("  first\t" + longWord + "\nlast");
    OVString a, b, c, d("untouched");
    in >> a >> b >> c;
    EXPECT_STREQ("first", a.c_str());
    EXPECT_EQ(5000, b.length()); // longer than any fixed buffer: read whole
    EXPECT_STREQ("last", c.c_str());
    // The stream is used up after "last"; a failed read must leave its target as it was.
    EXPECT_FALSE(in >> d);
    EXPECT_STREQ("untouched", d.c_str());
}

} // namespace
