// Properties files and settings files: the reader over a table of texts, the
// encoder, the writer, the settings-file rules, and the JVM's own
// java.util.Properties as the judge of both directions.

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ov_test_support.h"
#include "ut_cmsg.h"
#include "ut_memory.h"
#include "ut_options.h"
#include "ut_properties.h"

using ovtest::hex;
using ovtest::MessageRecorder;
using ovtest::readFile;
using ovtest::ScratchDir;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// A null list gives an empty vector. An option whose value is null comes out as "<NULL>", so a
// comparison can tell it from an option with an empty value. The list is only read here; the
// caller still has to free it.
Entries toEntries(const UT_OptionList *list)
{
    Entries e;
    for (; list; list = list->next) {
        e.emplace_back(list->option->name, list->option->value ? list->option->value : "<NULL>");
    }
    return e;
}

// Builds the list in the order of the entries, since each append goes through the address of the
// head, which starts as null. The caller owns the result and releases it with UT_freeOptionList.
// Names and values pass as C strings, so an entry with a NUL byte inside would be cut there.
UT_OptionList *makeList(const Entries &entries)
{
    UT_OptionList *list = nullptr;
    for (const auto &e : entries)
        UT_appendToOptionList(&list, UT_createOption(e.first.c_str(), e.second.c_str()));
    return list;
}

// Reads quietly (second argument 1) and copies everything into strings before the list is freed. A
// refused file and a file without entries both come back as an empty vector, so a test that must
// tell them apart has to look at the messages or at the list pointer as well.
Entries readEntries(const std::string &path)
{
    UT_OptionList *list = UT_readPropertiesFile(path.c_str(), 1);
    Entries e = toEntries(list);
    UT_freeOptionList(&list);
    return e;
}

// ---- Reading ----------------------------------------------------------------------

struct ReadCase {
    const char *what;
    std::string text;
    // In file order, with repeated keys kept as separate entries.
    Entries expected;
};

const std::string kEmoji = "\xF0\x9F\x98\x80"; // U+1F600

TEST(PropertiesRead, TableOfTexts)
{
    // Backslashes count in pairs: of the three before a line end, two give one kept backslash and
    // the third joins the next line, whose indentation is dropped, so a, three backslashes, then "
    // b" reads as a\b. In the unicode row the expected "A" is a literal of its own, because a hex
    // escape takes every hex digit that follows and would swallow it.
    const ReadCase cases[] = {
        {"separators",
         "a=1\nb = 2\nc:3\nd 4\ne\t:\t5\nf==6\ng  \n",
         {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}, {"f", "=6"}, {"g", ""}}},
        {"trailing spaces stay, leading ones go unless escaped",
         "a=  x  \nb=\\  y\n",
         {{"a", "x  "}, {"b", "  y"}}},
        {"leading blanks of a line", " \t\f k=v\n", {{"k", "v"}}},
        {"comments and blank lines",
         "# one\n! two\n   # three\n\t! four\n\n   \nk=v\n#k=w\n",
         {{"k", "v"}}},
        {"escapes in a key", "a\\:b\\=c\\ d\\\\e\\#f\\tg=v\n", {{"a:b=c d\\e#f\tg", "v"}}},
        {"escapes in a value", "k=\\t\\n\\r\\f\\\\\\q\\#\n", {{"k", "\t\n\r\f\\q#"}}},
        {"keys repeat, order kept", "k=1\nj=2\nk=3\n", {{"k", "1"}, {"j", "2"}, {"k", "3"}}},
        {"continuation drops the indentation of each continued line",
         "k=a\\\n   b\\\n\tc\nn=1\n",
         {{"k", "abc"}, {"n", "1"}}},
        {"a blank line ends a continuation", "key=a\\\n\nnext=b\n", {{"key", "a"}, {"next", "b"}}},
        {"a line of blanks ends it too", "key=a\\\n \t \nnext=b\n", {{"key", "a"}, {"next", "b"}}},
        {"a continued line is text even when it begins with #",
         "k=a\\\n   #x\n!y=1\n",
         {{"k", "a#x"}}},
        {"a separator may begin the continued line", "key \\\n  = v\n", {{"key", "v"}}},
        {"a key may continue", "ke\\\n  y=v\n", {{"key", "v"}}},
        {"a line of one backslash continues into nothing", "\\\n#c\nk=v\n", {{"k", "v"}}},
        {"a comment line that ends in a backslash does not continue", "# c\\\nk=v\n", {{"k", "v"}}},
        {"two backslashes end the value", "k=a\\\\\nn=2\n", {{"k", "a\\"}, {"n", "2"}}},
        {"three backslashes: one kept, then continued", "k=a\\\\\\\n  b\n", {{"k", "a\\b"}}},
        {"lone CR line ends", "a=1\rb=2\r\rc=3", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"CRLF line ends", "a=1\r\nb=2\r\n\r\nc=3\r\n", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"continuation over CRLF", "k=a\\\r\n  b\r\n", {{"k", "ab"}}},
        {"last line without line end", "a=1\nb=2", {{"a", "1"}, {"b", "2"}}},
        {"unicode escapes, both cases",
         "k=\\u00e9\\u20AC\\u0041\n\\u00E9=key\n",
         {{"k", "\xC3\xA9\xE2\x82\xAC"
                "A"},
          {"\xC3\xA9", "key"}}},
        {"surrogate pair is one character", "k=x\\ud83d\\ude00y\n", {{"k", "x" + kEmoji + "y"}}},
        {"lone surrogates stay one by one", "k=\\ud83dz\n", {{"k", "\xED\xA0\xBDz"}}},
        {"UTF-8 bytes pass unchanged", "k=" + kEmoji + "\xC3\xA9\n", {{"k", kEmoji + "\xC3\xA9"}}},
        {"almost XML is read", "<?xmx=1\n", {{"<?xmx", "1"}}},
        {"no entries at all", "# nothing\n\n", {}},
    };
    ScratchDir dir;
    for (const ReadCase &c : cases) {
        std::string path = dir.write("in.properties", c.text);
        // Made anew for each text, so that a message from one case cannot be counted against the
        // next.
        MessageRecorder messages;
        EXPECT_EQ(readEntries(path), c.expected) << c.what;
        // The first read was quiet and shows a refusal only as an empty vector, which is also what
        // the last row expects. This one reports, so a refused text is caught by its messages even
        // there.
        UT_OptionList *list = UT_readPropertiesFile(path.c_str(), 0);
        UT_freeOptionList(&list);
        // The streamed operands are evaluated only when the expectation fails, that is when there
        // is at least one message, so issued[0] is not reached on an empty vector.
        EXPECT_TRUE(messages.issued.empty()) << c.what << ": " << messages.issued[0].text;
    }
}

struct ErrorCase {
    const char *what;
    std::string text;
    std::vector<std::string> keys; // messages in order
    int line;                      // 0: no parse-error row
    const char *detail;            // expected in the first message, or NULL
};

// Each text must be refused as a whole, with null as the result although good entries stand before
// the bad line. The specific message comes first and the parse error that names file and line
// comes last; XML is the exception, with a single message and no line.
TEST(PropertiesRead, ErrorsNameTheLine)
{
    const ErrorCase cases[] = {
        {"key without separator",
         "a=1\nkey\nb=2\n",
         {"ut_option_bad_separator", "ut_option_parse_err"},
         2,
         nullptr},
        {"key continued into a blank line",
         "a=1\n\nkey\\\n\nb=2\n",
         {"ut_option_bad_separator", "ut_option_parse_err"},
         3,
         nullptr},
        {"bad escape on a continued line",
         "a=1\nk=x\\\n  y\\\n  \\u12\n",
         {"ut_option_bad_unicode_escape", "ut_option_parse_err"},
         4,
         nullptr},
        {"empty key", "# c\n=v\n", {"ut_option_bad_name", "ut_option_parse_err"}, 2, nullptr},
        {"short unicode escape",
         "a=1\nk=ab\\u12\n",
         {"ut_option_bad_unicode_escape", "ut_option_parse_err"},
         2,
         "\"\\u12\""},
        {"bad hex digit",
         "k=\\u12g4\n",
         {"ut_option_bad_unicode_escape", "ut_option_parse_err"},
         1,
         "\"\\u12g\""},
        {"bad escape in a key",
         "x=1\n\\u00zz=1\n",
         {"ut_option_bad_unicode_escape", "ut_option_bad_name", "ut_option_parse_err"},
         2,
         "\"\\u00z\""},
        {"end of file in a continuation",
         "a=1\nk=a\\\n  #b\\\n",
         {"ut_option_eof", "ut_option_parse_err"},
         3,
         nullptr},
        {"NUL byte", std::string("a=1\nb=x\0y\nc=3\n", 14), {"ut_option_parse_err"}, 2, nullptr},
        {"XML", "<?xml version=\"1.0\"?>\n<a/>\n", {"ut_option_xml"}, 0, nullptr},
    };
    ScratchDir dir;
    for (const ErrorCase &c : cases) {
        std::string path = dir.write("bad.properties", c.text);
        MessageRecorder messages;
        EXPECT_EQ(UT_readPropertiesFile(path.c_str(), 0), nullptr) << c.what;
        EXPECT_EQ(messages.keys(), c.keys) << c.what;
        if (c.line > 0 && !messages.issued.empty()) {
            EXPECT_NE(messages.issued.back().text.find(path + "\", line " + std::to_string(c.line) +
                                                       ": "),
                      std::string::npos)
                << c.what << ": " << messages.issued.back().text;
        }
        if (c.detail && !messages.issued.empty()) {
            EXPECT_NE(messages.issued[0].text.find(c.detail), std::string::npos)
                << messages.issued[0].text;
        }
        // Quiet: the same result, no message.
        messages.issued.clear();
        EXPECT_EQ(UT_readPropertiesFile(path.c_str(), 1), nullptr) << c.what;
        EXPECT_TRUE(messages.issued.empty()) << c.what;
    }
}

TEST(PropertiesRead, UnopenableFiles)
{
    ScratchDir dir;
    MessageRecorder messages;
    EXPECT_EQ(UT_readPropertiesFile(dir.file("missing").c_str(), 0), nullptr);
    // A null path is reported like a file that cannot be opened, with "(null)" in place of the
    // name.
    EXPECT_EQ(UT_readPropertiesFile(nullptr, 0), nullptr);
    // Fatal on purpose, as the next two checks index both messages.
    ASSERT_EQ(messages.issued.size(), 2u);
    EXPECT_EQ(messages.issued[0].key, "ut_option_input_open_failed");
    EXPECT_EQ(messages.issued[1].text, "Unable to open file \"(null)\".\n");
    // A directory opens but cannot be read: a failure, not an empty file.
    messages.issued.clear();
    std::string sub = dir.file("sub");
    mkdir(sub.c_str(), 0700);
    EXPECT_EQ(UT_readPropertiesFile(sub.c_str(), 0), nullptr);
    ASSERT_FALSE(messages.issued.empty());
    // The text after the colon is empty: the failure comes from reading, not from anything found
    // in a line, and the line number is still 1.
    EXPECT_EQ(messages.issued.back().text, "Unable to parse file \"" + sub + "\", line 1: \n");
}

// ---- Encoding and writing -------------------------------------------------------------

TEST(PropertiesWrite, EncodesOneEntry)
{
    const struct {
        std::string key, value, expected;
    } cases[] = {
        {"k", " \ta\x01 \xC3\xA9 ", "k=\\ \\ta\\u0001 \\u00e9\\ "},
        {"k", "\t a", "k=\\t a"}, // a space after a tab is not a leading space
        {"a b:c=d\\e", "x:y=z\\", "a\\ b\\:c\\=d\\\\e=x:y=z\\\\"},
        {"#hash", "#v", "\\#hash=#v"},
        {"!bang", "!v", "\\!bang=!v"},
        {"mid#dle!", "v", "mid#dle!=v"},
        {"k", "  ", "k=\\ \\ "},
        {"k", "\r\n\f\x7f\xff", "k=\\r\\n\\f\\u007f\\u00ff"},
        {"k", "\xE2\x82\xAC", "k=\\u20ac"},
        {"k", kEmoji, "k=\\ud83d\\ude00"},
        {"\xF0\x9F\x98", "v", "\\u00f0\\u009f\\u0098=v"}, // cut short: bytes one by one
        {"", "", "="},
    };
    for (const auto &c : cases) {
        // The returned text belongs to the caller and is released with UT_FREE. It has no line
        // end.
        char *text = UT_createNativeProperty(c.key.c_str(), c.value.c_str());
        EXPECT_EQ(std::string(text), c.expected) << c.key;
        UT_FREE(text);
    }
}

// Shared by the round trip and by both JVM tests. Keys must stay unique and not empty:
// java.util.Properties keeps one value for each key, this writer leaves out options without a
// name, and its reader refuses an empty key.
const Entries kAwkward = {
    {"plain", "value"},
    {"#comment-like", "v1"},
    {"!bang-like", "v2"},
    {" spaced key ", " spaced value "},
    {"sep:ar=ated", "a=b:c"},
    {"back\\slash", "ends with\\"},
    {"controls", "\t\n\r\f\x01\x7f"},
    {"unicode", "\xC3\xA9\xE2\x82\xAC" + kEmoji},
    {"\xC3\xA9" + kEmoji, "key above U+FFFF"},
    {"empty", ""},
};

// The round trip runs through the writer's header too, so the header has to consist of lines the
// reader skips as comments or blanks.
TEST(PropertiesWrite, ReadsBackWhatItWrote)
{
    ScratchDir dir;
    std::string path = dir.file("out.properties");
    UT_OptionList *list = makeList(kAwkward);
    // A null value is written as "novalue=" and so reads back as an empty string. That is why the
    // expected entry below has "" and not "<NULL>".
    UT_appendToOptionList(&list, UT_createOption("novalue", nullptr));
    ASSERT_EQ(UT_writePropertiesFile(path.c_str(), list), 1);
    UT_freeOptionList(&list);

    std::string text = readFile(path);
    // rfind with position 0 can match only at the very start, so this checks that the file begins
    // with the header.
    EXPECT_EQ(
        text.rfind(
            "# This OVL file was generated by Orvane.  If you want to edit this file, note\n", 0),
        0u);
    EXPECT_NE(text.find("# * replace the backslash (\\) with a double backslash (\\\\)\n"),
              std::string::npos);
    EXPECT_NE(text.find("arguments\n\nplain=value\n"), std::string::npos);
    EXPECT_NE(text.find("\nnovalue=\n"), std::string::npos);
    // Only printable ASCII and line feeds may reach the file; other characters must have been
    // escaped. With unsigned char a stray high byte is printed as 128 to 255 instead of a negative
    // number.
    for (unsigned char c : text)
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << int(c);

    Entries expected = kAwkward;
    expected.emplace_back("novalue", "");
    EXPECT_EQ(readEntries(path), expected);
}

// A line "=x" would make the reader refuse the whole file (found by the fuzz
// target fuzz_properties).
TEST(PropertiesWrite, LeavesOutOptionsWithoutAName)
{
    ScratchDir dir;
    std::string path = dir.file("out.properties");
    UT_OptionList *list = makeList({{"a", "1"}, {"", "x"}, {"b", "2"}});
    // A null name has to be left out just like the empty one in the list above.
    UT_appendToOptionList(&list, UT_createOption(nullptr, "y"));
    ASSERT_EQ(UT_writePropertiesFile(path.c_str(), list), 1);
    UT_freeOptionList(&list);
    // The header stands before the entries, so even a nameless first entry would follow a line
    // feed and be found by this search.
    EXPECT_EQ(readFile(path).find("\n="), std::string::npos);
    EXPECT_EQ(readEntries(path), (Entries{{"a", "1"}, {"b", "2"}}));
}

// The first path fails at opening. On Linux /dev/full opens but every write to it fails for lack
// of space, which reaches the output check instead, so the two messages come in that order. The
// list stays the caller's after a failed write and is freed here.
TEST(PropertiesWrite, FailuresAreReported)
{
    MessageRecorder messages;
    UT_OptionList *list = makeList({{"k", "v"}});
    EXPECT_EQ(UT_writePropertiesFile("/nonexistent-dir/x.properties", list), 0);
    EXPECT_EQ(UT_writePropertiesFile("/dev/full", list), 0);
    EXPECT_EQ(messages.keys(), (std::vector<std::string>{"ut_option_output_open_failed",
                                                         "ut_option_output_failed"}));
    UT_freeOptionList(&list);
}

// ---- The JVM as the judge ---------------------------------------------------------------

std::string runJava(const std::string &arguments)
{
    // The arguments are appended as they stand, so callers put the quotes around paths and hex
    // words themselves.
    return ovtest::runCommand(std::string("'") + OV_JAVA + "' -cp '" + OV_JAVA_PEER_DIR +
                              "' PropertiesPeer " + arguments);
}

// The entries sorted by key in the peer's dump form.
std::string dumpForm(Entries entries)
{
    // The vector was passed by value, so sorting leaves the caller's order alone. Only keys are
    // compared and std::sort is not stable, so the form is well defined only when no key repeats;
    // javaForm removes repeats first.
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
        // Java sorts by UTF-16 code units; the keys used here sort alike in bytes.
        return a.first < b.first;
    });
    std::string out;
    for (const auto &e : entries)
        out += hex(e.first) + " " + hex(e.second) + "\n";
    return out;
}

// Proves the writer apart from this project's reader: an error that both shared would cancel out
// in the round trip but shows up here.
TEST(PropertiesJvm, JavaReadsOurFile)
{
    ScratchDir dir;
    std::string path = dir.file("ours.properties");
    UT_OptionList *list = makeList(kAwkward);
    ASSERT_EQ(UT_writePropertiesFile(path.c_str(), list), 1);
    UT_freeOptionList(&list);
    EXPECT_EQ(runJava("read '" + path + "'"), dumpForm(kAwkward));
}

TEST(PropertiesJvm, WeReadJavasFile)
{
    ScratchDir dir;
    std::string path = dir.file("java.properties");
    std::string arguments = "write '" + path + "'";
    // Names and values travel as hex, so that quotes, control characters and UTF-8 need no care on
    // the command line. The quotes keep an argument in its place even if its hex text is empty, as
    // for the entry with the empty value.
    for (const auto &e : kAwkward)
        arguments += " '" + hex(e.first) + "' '" + hex(e.second) + "'";
    // The output is not needed. If the peer fails to write the file, readEntries gives an empty
    // vector and the comparison below fails.
    runJava(arguments);
    Entries read = readEntries(path);
    // java.util.Properties does not promise to write entries in the order they were set, so both
    // sides are sorted before they are compared.
    std::sort(read.begin(), read.end());
    Entries expected = kAwkward;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(read, expected);
}

// A file of logical lines made from the pieces the two readers could read
// differently: separators, escapes, comment and blank lines, continuations
// (with blank, comment-like, separator-led and indented continued lines), the
// three line ends. Only ASCII and \u escapes of whole characters, and never a
// continuation left open at the end of the file (Java reads that, this reader
// refuses it by design).
std::string grammarFile(std::mt19937 &random)
{
    // The list must not be empty, or size() - 1 would wrap around. The pick is returned as a copy,
    // which matters for the calls that pass a braced list, a temporary gone by the end of the
    // statement.
    auto pick = [&](const std::vector<std::string> &from) {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
    };
    // The draw runs from 0 to 99, so chance(10) is true for 0 to 9, ten draws in a hundred.
    auto chance = [&](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(random) < percent;
    };
    // "\n" stands here twice and so makes up half of the line ends.
    const std::vector<std::string> ends = {"\n", "\n", "\r\n", "\r"};
    const std::vector<std::string> blanks = {"", " ", "  ", "\t", " \f "};
    const std::vector<std::string> keyParts = {"a",       "k",    "key", "x1",      "\\ ",
                                               "\\=",     "\\:",  "\\#", "\\t",     "\\u0041",
                                               "\\u00e9", "\\\\", "\\!", "e\\u20AC"};
    const std::vector<std::string> separators = {
        "=", ":", " ", " = ", "\t:", "==", " : ", "  ", "= ", "=\\ "};
    const std::vector<std::string> valueParts = {
        "v", "1", " ", "x y", "\\n", "\\u20ac", "\\ud83d\\ude00", "\\\\",
        "#", "!", "=", ":",   "\\ ", "tail  ",  "\\\\\\\\",       "\\u12g4"};
    const std::vector<std::string> continued = {"",    "more", "#c",   "!c", "= w",
                                                ": w", " x",   "\\\\", "#",  "k=v"};
    std::string text;
    int items = std::uniform_int_distribution<int>(1, 8)(random);
    for (int item = 0; item < items; ++item) {
        // Of the ten equally likely kinds, 0 gives a blank line, 1 a comment line and the other
        // eight an entry.
        int kind = std::uniform_int_distribution<int>(0, 9)(random);
        if (kind == 0) {
            text += pick(blanks) + pick(ends);
        } else if (kind == 1) {
            // The piece "c\" ends a comment in a backslash, which must not pull the following line
            // into the comment.
            text += pick(blanks) + pick({"#", "!"}) + pick({"c", "c\\", " x = y"}) + pick(ends);
        } else {
            std::string line = pick(blanks);
            int parts = std::uniform_int_distribution<int>(1, 3)(random);
            for (int i = 0; i < parts; ++i)
                line += pick(keyParts);
            // Continues the key itself: the separator comes only after the continued part.
            if (chance(10))
                line += "\\" + pick(ends) + pick(blanks) + pick(keyParts);
            line += pick(separators);
            parts = std::uniform_int_distribution<int>(0, 3)(random);
            for (int i = 0; i < parts; ++i)
                line += pick(valueParts);
            // Each pass adds one more continued line, so about a third of the entries have at
            // least one and a few have several. The empty piece lets a continuation run into a
            // blank line.
            while (chance(35))
                line += "\\" + pick(ends) + pick(blanks) + pick(continued);
            text += line + pick(ends);
        }
    }
    // A last entry, so that no continuation is left open at the end.
    return text + "zz=end\n";
}

// The entries as java.util.Properties keeps them: the last value of a key.
std::string javaForm(const Entries &entries)
{
    // Later assignments overwrite earlier ones: k=1, j=2, k=3 leaves j=2 and k=3.
    std::map<std::string, std::string> last;
    for (const auto &e : entries)
        last[e.first] = e.second;
    return dumpForm(Entries(last.begin(), last.end()));
}

// The reader against java.util.Properties over generated files: every file both
// accept reads alike, a file Java refuses is refused here, and a file refused
// here alone breaks one of this reader's own rules (an empty key, a key with no
// separator after it).
TEST(PropertiesJvm, GeneratedFilesReadAsJavaReadsThem)
{
    ScratchDir dir;
    // The fixed seed gives the same files on every run of the same build, so a failure can be
    // repeated.
    std::mt19937 random(20211227);
    const int kFiles = 600;
    std::vector<std::string> paths;
    std::string arguments = "readmany";
    // All paths go to a single run of the peer, which avoids starting a JVM for each of the 600
    // files.
    for (int i = 0; i < kFiles; ++i) {
        paths.push_back(dir.write("g" + std::to_string(i) + ".properties", grammarFile(random)));
        arguments += " '" + paths.back() + "'";
    }
    std::map<std::string, std::string> java;
    std::istringstream out(runJava(arguments));
    std::string current;
    // The peer's output is split at lines of the form "== path"; what follows belongs to that
    // path, either dump lines or the single line "refused". Dump lines begin with hex digits or a
    // space, so none can be taken for a header.
    for (std::string line; std::getline(out, line);) {
        if (line.compare(0, 3, "== ") == 0)
            current = line.substr(3);
        else
            java[current] += line + "\n";
    }
    int both = 0;
    for (const std::string &path : paths) {
        SCOPED_TRACE(path + ":\n" + readFile(path));
        MessageRecorder messages;
        // Not quiet, because the reasons for a refusal are checked below.
        UT_OptionList *list = UT_readPropertiesFile(path.c_str(), 0);
        // If the peer printed nothing for a path, this inserts an empty string. That cannot pass
        // as agreement with an accepted file, since each file holds at least the entry zz=end.
        const std::string &theirs = java[path];
        // Null can be taken as a refusal here only because each generated file ends in an entry;
        // an accepted file without entries could look the same.
        if (list != nullptr) {
            EXPECT_EQ(javaForm(toEntries(list)), theirs);
            ++both;
        } else if (theirs != "refused\n") {
            // Refused here but read by Java: only the stricter rules for keys may be the cause. A
            // bad unicode escape or an open continuation among the messages would mean that the
            // readers disagree, and fails.
            for (const std::string &key : messages.keys()) {
                EXPECT_TRUE(key == "ut_option_bad_name" || key == "ut_option_bad_separator" ||
                            key == "ut_option_parse_err")
                    << key;
            }
        }
        if (theirs == "refused\n") {
            EXPECT_EQ(list, nullptr) << "Java refuses it";
        }
        UT_freeOptionList(&list);
    }
    // The comparison has teeth: most files are read by both.
    EXPECT_GT(both, kFiles / 2);
}

// ---- Settings files ------------------------------------------------------------------------

TEST(OvlFile, WriterPutsVersionsFirst)
{
    ScratchDir dir;
    std::string path = dir.file("settings.ovl");
    UT_OptionList *list = makeList(
        {{"-ov_function", "performance"}, {"orvane_version", "6.5"}, {"jvm_arg_1", "-Xmx1g"}});
    ASSERT_EQ(UT_writeOvlFile(path.c_str(), list), 1);
    EXPECT_EQ(toEntries(list).size(), 3u); // the caller's list is left alone
    UT_freeOptionList(&list);
    EXPECT_EQ(readEntries(path), (Entries{{"ovl_version", "2.0"},
                                          {"orvane_version", "6.5"},
                                          {"-ov_function", "performance"},
                                          {"jvm_arg_1", "-Xmx1g"}}));
    UT_OptionList *read = UT_readOvlPropertiesFile(path.c_str());
    EXPECT_EQ(toEntries(read).size(), 4u);
    UT_freeOptionList(&read);

    // Without an orvane_version in the list the writer supplies one, 7.0.1.
    list = makeList({{"a", "1"}});
    ASSERT_EQ(UT_writeOvlFile(path.c_str(), list), 1);
    UT_freeOptionList(&list);
    EXPECT_EQ(readEntries(path),
              (Entries{{"ovl_version", "2.0"}, {"orvane_version", "7.0.1"}, {"a", "1"}}));
}

TEST(OvlFile, ReaderChecksTheRules)
{
    // Names compare without regard to case, both for the two leading entries and for duplicates.
    // The version compares as text, so 2.00 is refused although it equals 2.0 as a number. A file
    // that cannot be parsed adds the settings-file message after the reader's own two, and an
    // empty file, which is no error for a plain properties file, gets that message alone.
    const struct {
        const char *what;
        const char *text;
        std::vector<std::string> keys; // empty: accepted
    } cases[] = {
        {"valid", "ovl_version=2.0\norvane_version=7.0.1\na=1\n", {}},
        {"first key in capitals", "OVL_VERSION=2.0\nOrvane_Version=7\n", {}},
        {"first entry not the version",
         "a=1\novl_version=2.0\n",
         {"ut_option_missing_ovl_version"}},
        {"extra trailing zero",
         "ovl_version=2.00\norvane_version=7\n",
         {"ut_option_bad_ovl_version"}},
        {"no second entry", "ovl_version=2.0\n", {"ut_option_missing_orvane_version"}},
        {"empty orvane_version",
         "ovl_version=2.0\norvane_version=\n",
         {"ut_option_missing_orvane_version"}},
        {"second entry misnamed",
         "ovl_version=2.0\nversion=7\n",
         {"ut_option_missing_orvane_version"}},
        {"duplicate without case",
         "ovl_version=2.0\norvane_version=7\n-ov_x=1\n-OV_X=2\n",
         {"ut_option_dup_property"}},
        {"-ov_input", "ovl_version=2.0\norvane_version=7\n-ov_Input=f\n", {"ut_option_ov_input"}},
        {"unparsable",
         "ovl_version=2.0\nbad\n",
         {"ut_option_bad_separator", "ut_option_parse_err", "ut_option_bad_ovl"}},
        {"empty", "", {"ut_option_bad_ovl"}},
    };
    ScratchDir dir;
    for (const auto &c : cases) {
        std::string path = dir.write("s.ovl", c.text);
        MessageRecorder messages;
        UT_OptionList *list = UT_readOvlPropertiesFile(path.c_str());
        // Null exactly when a message is expected, so no refusal is silent and no accepted file
        // leaves a message.
        EXPECT_EQ(list != nullptr, c.keys.empty()) << c.what;
        EXPECT_EQ(messages.keys(), c.keys) << c.what;
        UT_freeOptionList(&list);
    }
    // Large files keep the rule: the first entry whose name comes again later is
    // reported, with the later spelling, whichever entries lie between; and the
    // whole list is there, in order, when nothing repeats.
    std::string big = "ovl_version=2.0\norvane_version=7\n";
    // With the two version entries this makes 50002 in all. The size also makes a duplicate search
    // that compares each pair of names show up as a slow test.
    for (int i = 0; i < 50000; ++i)
        big += "-ov_k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    {
        MessageRecorder messages;
        UT_OptionList *list = UT_readOvlPropertiesFile(dir.write("big.ovl", big).c_str());
        EXPECT_TRUE(messages.issued.empty());
        size_t count = 0;
        const UT_OptionList *node = list;
        // Stops on the last node rather than past it, so that its name can be checked. The last
        // node is therefore not counted, hence the + 1 below.
        for (; node != nullptr && node->next != nullptr; node = node->next)
            ++count;
        EXPECT_EQ(count + 1, 50002u);
        ASSERT_NE(node, nullptr);
        EXPECT_STREQ(node->option->name, "-ov_k49999");
        UT_freeOptionList(&list);
    }
    // k3 stands before k7 in the file, so k3 must be reported in both orders of the repeats. A
    // check that stopped at the first repeated line would name k7 in the first text.
    for (const char *repeat : {"-OV_K7=again\n-ov_k3=late\n", "-ov_k3=late\n-OV_K7=again\n"}) {
        MessageRecorder messages;
        UT_OptionList *list = UT_readOvlPropertiesFile(dir.write("dup.ovl", big + repeat).c_str());
        EXPECT_EQ(list, nullptr);
        ASSERT_EQ(messages.keys(), (std::vector<std::string>{"ut_option_dup_property"}));
        EXPECT_NE(messages.issued[0].text.find("\"-ov_k3\""), std::string::npos)
            << messages.issued[0].text;
    }

    MessageRecorder messages;
    // The result can be dropped: this version is refused, so the call returns null and there is
    // nothing to free.
    UT_readOvlPropertiesFile(dir.write("v.ovl", "ovl_version=2.00\norvane_version=7\n").c_str());
    ASSERT_EQ(messages.issued.size(), 1u);
    EXPECT_NE(messages.issued[0].text.find("has unsupported version \"2.00\" (expected 2.0)"),
              std::string::npos);
}

} // namespace
