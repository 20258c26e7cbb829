// Allocation with source file and line: zero-filled blocks, size 0, copies,
// and the fatal end of a failed request.

#include <gtest/gtest.h>

#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>

#include "ov_test_support.h"
#include "ovlog.h"
#include "ut_debug.h"
#include "ut_memory.h"

// A request the heap cannot meet must come back as NULL so that the library's
// own failure path runs (the sanitizer's allocator would otherwise abort first).
// The sanitizer runtime looks the hook up dynamically, so it must be visible.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the runtime looks for this name
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}

TEST(Malloc, ZeroFilledAndSizeZeroIsUsable)
{
    unsigned char *block = static_cast<unsigned char *>(UT_MALLOC(256));
    ASSERT_NE(nullptr, block);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(0, block[i]) << i;
    UT_FREE(block);

    char *one = static_cast<char *>(UT_MALLOC(0));
    ASSERT_NE(nullptr, one);
    one[0] = 'x'; // one usable byte
    UT_FREE(one);
}

TEST(Realloc, KeepsContentsAndSizeZeroIsUsable)
{
    char *block = static_cast<char *>(UT_MALLOC(4));
    memcpy(block, "abc", 4);
    block = static_cast<char *>(UT_REALLOC(block, 1 << 20));
    ASSERT_NE(nullptr, block);
    EXPECT_STREQ("abc", block);
    block[(1 << 20) - 1] = 'z';
    block = static_cast<char *>(UT_REALLOC(block, 0));
    ASSERT_NE(nullptr, block);
    UT_FREE(block);

    char *fresh = static_cast<char *>(UT_REALLOC(nullptr, 8)); // NULL allocates
    ASSERT_NE(nullptr, fresh);
    UT_FREE(fresh);
}

TEST(StrAlloc, CopiesAndNullGivesNull)
{
    const char text[] = "copy me";
    char *copy = UT_STRALLOC(text);
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(text, copy);
    EXPECT_STREQ(text, copy);
    UT_FREE(copy);
    char *empty = UT_STRALLOC("");
    EXPECT_STREQ("", empty);
    UT_FREE(empty);
    EXPECT_EQ(nullptr, UT_STRALLOC(nullptr));
    UT_FREE(nullptr); // allowed
}

namespace {

// Marks a log that was never made, so that it does not pass for an empty one.
const char MISSING[] = "<missing>";

// Matches text against a pattern in which "{x}" stands for a pointer printed as
// "0x" and hex digits; every "{x}" of the same name must be the same pointer.
bool matchesTrace(const std::string &pattern, const std::string &text)
{
    std::map<std::string, std::string> pointers;
    size_t p = 0, t = 0;
    while (p < pattern.size()) {
        if (pattern[p] == '{') {
            size_t close = pattern.find('}', p);
            std::string name = pattern.substr(p + 1, close - p - 1);
            if (text.compare(t, 2, "0x") != 0)
                return false;
            size_t end = t + 2;
            while (end < text.size() && isxdigit(static_cast<unsigned char>(text[end])))
                ++end;
            std::string pointer = text.substr(t, end - t);
            if (pointers.count(name) != 0 && pointers[name] != pointer)
                return false;
            pointers[name] = pointer;
            t = end;
            p = close + 1;
        } else {
            if (t >= text.size() || text[t] != pattern[p])
                return false;
            ++t;
            ++p;
        }
    }
    return t == text.size();
}

std::string logPath(const char *name)
{
    std::string path = std::string(OV_TEST_BINARY_DIR) + "/memory-" + name + ".log";
    remove(path.c_str());
    return path;
}

} // namespace

using MemoryDeathTest = ::testing::Test;

// The trace lines name the caller's file and line; the levels are read once, when
// the log is installed (the child process keeps the installed log to itself).
TEST_F(MemoryDeathTest, TraceLinesWhenMallocIsOn)
{
    std::string path = logPath("trace");
    EXPECT_EXIT(
        {
            OVLog log(("malloc,logfile(" + path + ")").c_str(), 1, nullptr);
            UT_SetDebugLog(&log);
            log.addSettings("malloc:0"); // the cached level stays in force
            int line = __LINE__ + 1;
            void *block = UT_MALLOC(10);
            block = UT_REALLOC(block, 0);
            UT_FREE(block);
            UT_FREE(nullptr);
            if (UT_STRALLOC(nullptr) != nullptr) // no trace line
                exit(3);
            UT_free(UT_strAlloc("abc", nullptr, 7), "other.c", 8);
            fflush(log.getStream());

            std::string at = std::string("malloc: ") + __FILE__ + ":";
            std::string expected =
                at + std::to_string(line) + ": malloc(10): {a}\n" + at + std::to_string(line + 1) +
                ": realloc({a}, 0): {b}\n" + at + std::to_string(line + 2) + ": free({b})\n" + at +
                std::to_string(line + 3) + ": free((nil))\n" +
                "malloc: (null):7: malloc(4): {c}\n" + "malloc: other.c:8: free({c})\n";
            std::string text = ovtest::readFile(path, MISSING);
            if (!matchesTrace(expected, text)) {
                fprintf(stderr, "trace was:\n%s", text.c_str());
                exit(1);
            }
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(MemoryDeathTest, FailureIsLoggedUnderErrorBeforeTheFatalMessage)
{
    std::string path = logPath("failure");
    EXPECT_EXIT(
        {
            static OVLog log(("error,logfile(" + path + ")").c_str(), 1, nullptr);
            UT_SetDebugLog(&log);
            UT_malloc(SIZE_MAX / 2, "big.c", 99);
        },
        ::testing::ExitedWithCode(2), "Orvane Fatal Error: Out of memory");
    char expected[128];
    snprintf(expected, sizeof expected, "error: big.c:99: allocation request of %lu bytes failed\n",
             static_cast<unsigned long>(SIZE_MAX / 2));
    EXPECT_EQ(expected, ovtest::readFile(path, MISSING));
}

TEST_F(MemoryDeathTest, FailedRequestEndsTheProcessWithStatusTwo)
{
    const char *message = "Out of memory; increase available memory or simplify\n"
                          "Orvane instrumentation\\.";
    EXPECT_EXIT(UT_MALLOC(SIZE_MAX / 2), ::testing::ExitedWithCode(2), message);
    EXPECT_EXIT(
        {
            void *block = UT_MALLOC(16);
            UT_REALLOC(block, SIZE_MAX / 2);
        },
        ::testing::ExitedWithCode(2), message);
    EXPECT_EXIT(UT_ALLOC_FAILED(123), ::testing::ExitedWithCode(2), message);
}
