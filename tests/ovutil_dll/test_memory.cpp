// Allocation with source file and line: zero-filled blocks, size 0, copies,
// and the fatal end of a failed request.

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include "ut_memory.h"

// A request the heap cannot meet must come back as NULL so that the library's
// own failure path runs (the sanitizer's allocator would otherwise abort first).
extern "C" const char *__asan_default_options()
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

using MemoryDeathTest = ::testing::Test;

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
