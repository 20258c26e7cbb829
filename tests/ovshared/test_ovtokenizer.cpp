// OVTokenizer over texts and streams.

#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ovexception.h"
#include "ovtokenizer.h"

namespace {

// Checks how OVTokenizer splits texts and whole streams, and what it does with null input or when
// the tokens run out. The caller supplies the buffer: nextTokenLength tells the size needed, and
// nextToken copies the token and moves the position on, so the length has to be asked first.
// Counting looks ahead from the same position without moving it.
std::vector<std::string> drain(OVTokenizer &t)
{
    std::vector<std::string> tokens;
    while (t.hasMoreTokens()) {
        // The length includes the terminator, so "This" needs 5.
        int need = t.nextTokenLength();
        // The filler is not zero, so a terminator that nextToken failed to write cannot pass
        // unnoticed.
        std::vector<char> buffer(need + 8, '#');
        t.nextToken(buffer.data());
        EXPECT_EQ((size_t)need - 1, strlen(buffer.data())) << "nextTokenLength";
        tokens.push_back(buffer.data());
    }
    return tokens;
}

TEST(OVTokenizer, SplitsAtRunsOfDelimiters)
{
    // A run of delimiters counts as one, but a leading run yields an empty first token, so "   "
    // gives one empty token while "trail  " gives no extra one. The literal "a\xe9" "b" is split
    // because b is a hex digit and would otherwise join the escape.
    struct {
        const char *text, *delimiters;
        std::vector<std::string> tokens;
    } cases[] = {
        {"This is a    test string", " ", {"This", "is", "a", "test", "string"}},
        {"  lead", " ", {"", "lead"}},
        {"trail  ", " ", {"trail"}},
        {"a,b;;c", ",;", {"a", "b", "c"}},
        {"", " ", {}},
        {"   ", " ", {""}},
        {"abc", "", {"abc"}},
        {"a\xe9"
         "b",
         "\xe9",
         {"a", "b"}},
        {"x\xffy z", " ", {"x\xffy", "z"}},
        {"-Xmx64m -Dp=a:b", " :", {"-Xmx64m", "-Dp=a", "b"}},
    };
    for (auto &c : cases) {
        OVTokenizer t(c.text, c.delimiters);
        EXPECT_EQ((int)c.tokens.size(), t.countTokens()) << c.text;
        EXPECT_EQ(c.tokens, drain(t)) << c.text;
        EXPECT_EQ(0, t.countTokens());
        EXPECT_EQ(-1, t.nextTokenLength());
    }
}

TEST(OVTokenizer, CountsFromThePositionAndFindsDelimiters)
{
    OVTokenizer t("one two  three", " ");
    EXPECT_EQ(3, t.findDelimiter(0));
    EXPECT_EQ(7, t.findDelimiter(4));
    // With no delimiter left, the result is the length of the text, 14.
    EXPECT_EQ(14, t.findDelimiter(9));
    char buffer[16];
    t.nextToken(buffer);
    EXPECT_EQ(2, t.countTokens());
    EXPECT_EQ(4, t.nextTokenLength());
}

TEST(OVTokenizer, ErrorsAreExceptions)
{
    for (int which = 0; which < 3; which++) {
        // The casts select the text or the stream constructor, since a bare nullptr would fit
        // both.
        try {
            if (which == 0)
                OVTokenizer t((const char *)nullptr, " ");
            else if (which == 1)
                OVTokenizer t("text", nullptr);
            else
                OVTokenizer t((FILE *)nullptr, " ");
            ADD_FAILURE() << which;
        } catch (const OVException &e) {
            EXPECT_STREQ("OVTokenizer cannot take null values in constructor", e.getMessage());
        }
    }
    OVTokenizer t("x", " ");
    char buffer[4];
    t.nextToken(buffer);
    try {
        t.nextToken(buffer);
        ADD_FAILURE();
    } catch (const OVException &e) {
        EXPECT_STREQ("no more tokens", e.getMessage());
    }
}

TEST(OVTokenizer, ReadsAWholeStreamFromItsStart)
{
    FILE *f = tmpfile();
    ASSERT_NE(nullptr, f);
    std::string big(10000, 'b');
    // An embedded NUL is text, not a delimiter.
    std::string content = std::string("alpha\nbe\0\0ta\n", 13) + big + "\n";
    fwrite(content.data(), 1, content.size(), f);
    fseek(f, 3, SEEK_SET); // not at the start
    OVTokenizer t(f, "\n");
    // Closing the stream before any token is taken requires the constructor to have read
    // everything.
    fclose(f);
    EXPECT_EQ(3, t.countTokens());
    char buffer[16000];
    t.nextToken(buffer);
    EXPECT_STREQ("alpha", buffer);
    // Six bytes, two of them NUL, plus the terminator. strcmp would stop at the first NUL, hence
    // memcmp below.
    ASSERT_EQ(7, t.nextTokenLength());
    t.nextToken(buffer);
    EXPECT_EQ(0, memcmp("be\0\0ta", buffer, 6));
    t.nextToken(buffer);
    EXPECT_EQ(big, buffer);

    // A pipe cannot seek: it is read from where it is, to its end.
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    ASSERT_EQ(7, write(fds[1], "p q  r\n", 7));
    // The reader sees the end of the pipe only once the write end is closed; otherwise the
    // constructor would wait forever.
    close(fds[1]);
    FILE *in = fdopen(fds[0], "r");
    OVTokenizer p(in, " \n");
    fclose(in);
    std::vector<std::string> expected = {"p", "q", "r"};
    EXPECT_EQ(expected, drain(p));
}

} // namespace
