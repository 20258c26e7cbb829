// Formatted output: standard conversions at their C widths, the user-defined
// conversions "utf8" and "cmsg", the I/O lock callbacks, whole-line writes from
// several threads, and the quiet flag of UT_Output.

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ov_test_support.h"
#include "ut_io.h"

namespace {

// The I/O lock handed to UT_io_initialize: a plain mutex, which must never be
// taken twice by one thread (that would deadlock a non-recursive lock).
std::mutex ioMutex;
thread_local bool ioHeld = false;
std::atomic<int> enters(0), leaves(0), reentries(0);

int lockIo()
{
    if (ioHeld) {
        ++reentries;
        return 0;
    }
    ioMutex.lock();
    ioHeld = true;
    ++enters;
    return 0;
}

int unlockIo()
{
    if (!ioHeld)
        return 0;
    ++leaves;
    ioHeld = false;
    ioMutex.unlock();
    return 0;
}

int otherLock()
{
    abort(); // a later UT_io_initialize must not install this
}

class IoEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        UT_io_initialize(lockIo, unlockIo);
        UT_io_initialize(otherLock, otherLock); // ignored
    }
};

const ::testing::Environment *const ioEnvironment =
    ::testing::AddGlobalTestEnvironment(new IoEnvironment);

std::string format(const char *fmt, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    int length = UT_vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return length < 0 ? "<error>" : buffer;
}

std::string readAll(FILE *file)
{
    std::string text;
    rewind(file);
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, n);
    return text;
}

} // namespace

TEST(Format, StandardConversionsAtTheirWidths)
{
    int64_t big = INT64_C(1) << 40;
    EXPECT_EQ("1099511627776 -1099511627776",
              format("%ld %ld", static_cast<long>(big), static_cast<long>(-big)));
    EXPECT_EQ("18446744073709551615", format("%lu", static_cast<unsigned long>(SIZE_MAX)));
    EXPECT_EQ("-7|00042|  abc|ff", format("%d|%05d|%5s|%x", -7, 42, "abc", 255u));
    EXPECT_EQ("100%", format("%d%%", 100));
    EXPECT_EQ("3.50", format("%.2f", 3.5));
    EXPECT_EQ("(nil)", format("%s", static_cast<const char *>(nullptr)));
}

TEST(Format, SnprintfBoundsAndReportsTheFullLength)
{
    char buffer[8];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(11, UT_snprintf(buffer, 6, "%s", "hello world"));
    EXPECT_STREQ("hello", buffer);
    EXPECT_EQ('x', buffer[6]); // nothing written past the bound
    EXPECT_EQ(5, UT_snprintf(nullptr, 0, "%d", 12345));
    EXPECT_EQ(5, UT_snprintf(buffer, sizeof buffer, "%d", 12345));
    EXPECT_STREQ("12345", buffer);

    char big[64];
    EXPECT_EQ(9, UT_sprintf(big, "%s-%d", "part", 1234));
    EXPECT_STREQ("part-1234", big);
}

TEST(Format, Utf8Conversion)
{
    const char text[] = "caf\xc3\xa9";
    EXPECT_EQ("[caf\xc3\xa9]", format("[%<utf8:s>]", text));
    EXPECT_EQ("(nil)", format("%<utf8:s>", static_cast<const char *>(nullptr)));
    EXPECT_EQ("<Z>", format("<%<utf8:c>>", 'Z'));
    EXPECT_EQ("a caf\xc3\xa9 7", format("a %<utf8:s> %d", text, 7)); // arguments stay in step
}

TEST(Format, CmsgDateConversion)
{
    struct Case {
        int64_t nanoseconds;
        const char *expected;
    } cases[] = {
        {INT64_C(1123456789), "1970-01-01 00:00:01.123"},
        {INT64_C(1167609599999999999), "2006-12-31 23:59:59.999"},
        {0, "1970-01-01 00:00:00.000"},
        {-1, "1969-12-31 23:59:59.999"}, // before 1970 rounds down
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, format("%<cmsg:date>", &c.nanoseconds)) << c.nanoseconds;
    int64_t when = 5;
    EXPECT_EQ("[]", format("[%<cmsg:other>]", &when)); // other modifiers print nothing
    EXPECT_EQ("(nil) x", format("%<cmsg:date> %s", static_cast<int64_t *>(nullptr), "x"));
}

TEST(Output, StreamWritesTakeTheLockOnceAndCountCharacters)
{
    FILE *file = tmpfile();
    ASSERT_NE(nullptr, file);
    int entersBefore = enters, leavesBefore = leaves;
    EXPECT_EQ(15, UT_fprintf(file, "%s=%<utf8:s>\n", "key", "value 1234"));
    EXPECT_EQ(entersBefore + 1, enters.load());
    EXPECT_EQ(leavesBefore + 1, leaves.load());
    EXPECT_EQ(0, reentries.load());

    std::string longLine(5000, 'q'); // beyond the stack buffer
    EXPECT_EQ(5001, UT_fprintf(file, "%s\n", longLine.c_str()));
    EXPECT_EQ("key=value 1234\n" + longLine + "\n", readAll(file));
    fclose(file);

    // Formatting into memory takes no lock of its own, but trio's look-up of a
    // user-defined conversion runs between the registered callbacks.
    char buffer[32];
    entersBefore = enters;
    EXPECT_EQ(3, UT_snprintf(buffer, sizeof buffer, "%<utf8:s>", "abc"));
    EXPECT_LT(entersBefore, enters.load());
    EXPECT_EQ(enters.load(), leaves.load());

    EXPECT_LT(UT_fprintf(nullptr, "x"), 0);
    EXPECT_LT(UT_snprintf(nullptr, 4, "x"), 0);
}

TEST(Output, StdoutAndQuietStderr)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(6, UT_printf("out %d\n", 1));
    EXPECT_EQ("out 1\n", testing::internal::GetCapturedStdout());

    testing::internal::CaptureStderr();
    EXPECT_EQ(0, UT_SetQuietOutput(0));
    EXPECT_EQ(6, UT_Output("err %d\n", 2));
    EXPECT_EQ(0, UT_SetQuietOutput(7));
    EXPECT_EQ(7, UT_Output("hidden %d\n", 3)); // the flag's value, nothing written
    EXPECT_EQ(7, UT_SetQuietOutput(0));
    EXPECT_EQ("err 2\n", testing::internal::GetCapturedStderr());
}

TEST(Output, LinesOfTwoThreadsNeverInterleave)
{
    FILE *file = tmpfile();
    ASSERT_NE(nullptr, file);
    // Unbuffered, so that any output made in pieces would show up mixed.
    setvbuf(file, nullptr, _IONBF, 0);
    const int LINES = 200;
    auto writer = [file](char mark, size_t width) {
        std::string body(width, mark);
        for (int i = 0; i < LINES; ++i)
            UT_fprintf(file, "%c%<utf8:s>%s %d\n", mark, body.c_str(), body.c_str(), i);
    };
    std::thread a(writer, 'a', 1500), b(writer, 'b', 700);
    a.join();
    b.join();

    std::string text = readAll(file);
    fclose(file);
    int lines = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        ASSERT_NE(std::string::npos, end);
        std::string line = text.substr(start, end - start);
        char mark = line[0];
        size_t width = mark == 'a' ? 1500 : 700;
        ASSERT_TRUE(mark == 'a' || mark == 'b') << line.substr(0, 40);
        ASSERT_EQ(std::string(1 + 2 * width, mark), line.substr(0, 1 + 2 * width))
            << "line " << lines << " mixed";
        start = end + 1;
        ++lines;
    }
    EXPECT_EQ(2 * LINES, lines);
    EXPECT_EQ(0, reentries.load());
}

using IoDeathTest = ::testing::Test;

// Numbers print the same in every locale: under a locale whose decimal point is
// "," the output still uses ".". The locale is built for the test with localedef.
TEST_F(IoDeathTest, NumbersIgnoreTheLocale)
{
    std::string root = std::string(OV_TEST_BINARY_DIR) + "/io-locales";
    std::string why = ovtest::buildLocale(root, "de_DE", "UTF-8");
    if (!why.empty())
        GTEST_SKIP() << why << "; locale case not run";
    ovtest::EnvGuard path("LOCPATH", root.c_str());
    EXPECT_EXIT(
        {
            if (setlocale(LC_ALL, "de_DE.UTF-8") == nullptr ||
                strcmp(localeconv()->decimal_point, ",") != 0) {
                fprintf(stderr, "the built de_DE locale does not load\n");
                exit(1);
            }
            std::string text = format("%.2f %g", 3.5, 0.25);
            if (text != "3.50 0.25") {
                fprintf(stderr, "got [%s]\n", text.c_str());
                exit(1);
            }
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
