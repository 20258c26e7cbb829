// Failed checks: the caller's recovery point, once per registration and per
// thread; the exit with status 1 when none is registered; the printed texts by
// debug level; objects made by a failed call are released; the record lists.

#include <setjmp.h>
#include <string.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "byteCodeBuffer.h"
#include "dynamicBuffer.h"
#include "errorMsg.h"
#include "hyla.h"
#include "hyla_test_support.h"
#include "javaSignature.h"
#include "linkList.h"

using hyla_test::failsInLibrary;
using hyla_test::failureText;

namespace {

// A check that fails deep inside a library call (the signature parser under a
// guarded public query), and one inlined into the caller's own code.
void failDeepInside()
{
    HY_Signature("(IJLjava/lang/String").getNumArguments();
}
void failInlined()
{
    static char bytes[2] = {1, 2};
    HY_ByteCodeBuffer b(2, bytes, false);
    b.u2bytes(1);
}

// How often the caller's recovery point is reached when fail runs under it.
int landingsAt(void (*fail)())
{
    jmp_buf env;
    volatile int landings = 0;
    EXPECT_EQ(nullptr, HY_SetjmpEnv(&env));
    if (setjmp(env) != 0) {
        ++landings;
    } else {
        fail();
        ADD_FAILURE() << "the failed call returned";
    }
    return landings;
}

TEST(HylaRecovery, AFailureLandsAtTheRecoveryPointOnce)
{
    for (void (*fail)() : {failDeepInside, failInlined}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(1, landingsAt(fail));
        testing::internal::GetCapturedStderr();
        // The registration served its one failure.
        EXPECT_EQ(nullptr, HY_SetjmpEnv(nullptr));
    }
}

TEST(HylaRecovery, SetjmpEnvReturnsThePreviousRegistration)
{
    jmp_buf a, b;
    EXPECT_EQ(nullptr, HY_SetjmpEnv(&a));
    EXPECT_EQ(&a, HY_SetjmpEnv(&b));
    EXPECT_EQ(&b, HY_SetjmpEnv(nullptr));
    EXPECT_EQ(nullptr, HY_SetjmpEnv(nullptr));
}

TEST(HylaRecoveryDeathTest, WithoutRecoveryPointTheProcessExitsWithStatus1)
{
    EXPECT_EXIT(failDeepInside(), testing::ExitedWithCode(1),
                "^Internal Orvane HYLA error .*\nUnrecoverable Orvane error, exiting.\n$");
    EXPECT_EXIT(HY_ErrorDetected(), testing::ExitedWithCode(1),
                "^Unrecoverable Orvane error, exiting.\n$");
    // The first failure used the registration up; the second one exits.
    EXPECT_EXIT(
        {
            EXPECT_TRUE(failsInLibrary(failInlined));
            failInlined();
        },
        testing::ExitedWithCode(1), "Unrecoverable Orvane error, exiting.\n$");
}

TEST(HylaRecovery, DebugLevelDecidesWhetherAssertionsPrint)
{
    // An assertion prints only at a nonzero level; an internal error always.
    EXPECT_EQ("", failureText(failInlined));
    EXPECT_EQ(0u, failureText(failDeepInside).find("Internal Orvane HYLA error ("));
    hyla_test::DebugLevel debug(1);
    EXPECT_EQ(1, hyla_debug_level);
    std::string text = failureText(failInlined);
    EXPECT_EQ(0u, text.find("DBG: HYLA - Assert failed (offset >= 0 && offset + 2 <= "
                            "buflen) at (classInfo\\include\\byteCodeBuffer:"))
        << text;
    EXPECT_EQ('\n', text.back());
    EXPECT_EQ(5, HY_SetDebugLevel(5));
}

TEST(HylaRecovery, EachThreadHasItsOwnRecoveryPoint)
{
    jmp_buf mine;
    HY_SetjmpEnv(&mine);
    bool otherLanded = false;
    jmp_buf *otherSawBefore = &mine;
    testing::internal::CaptureStderr();
    std::thread other([&] {
        otherSawBefore = HY_SetjmpEnv(nullptr);
        otherLanded = failsInLibrary(failDeepInside);
    });
    other.join();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(nullptr, otherSawBefore);
    EXPECT_TRUE(otherLanded);
    // The other thread's failure did not use this thread's registration.
    EXPECT_EQ(&mine, HY_SetjmpEnv(nullptr));
}

TEST(HylaRecovery, ObjectsMadeByAFailedCallAreReleased)
{
    unsigned long before = HY_CountLiveObjects();
    // The parser has appended four arguments to its cache when it meets the cut.
    EXPECT_NE("<no failure>",
              failureText([] { HY_Signature("(IJDFLjava/lang/Object;[[").getNumArguments(); }));
    EXPECT_EQ(before, HY_CountLiveObjects());
}

TEST(HylaRecords, EmptyListsAreReportedAndRefused)
{
    EXPECT_EQ(0, HY_HasWarning());
    EXPECT_EQ(0, HY_HasError());
    const char *file = "Utilities\\errorMsg";
    EXPECT_EQ(0u, failureText([] {
                      HY_GetLastWarning();
                  }).find(hyla_test::internalError("HY_HasWarning()", file)));
    EXPECT_EQ(0u, failureText([] {
                      HY_ClearLastWarning();
                  }).find(hyla_test::internalError("HY_HasWarning()", file)));
    EXPECT_EQ(0u, failureText([] {
                      HY_GetLastError();
                  }).find(hyla_test::internalError("HY_HasError()", file)));
    EXPECT_EQ(0u, failureText([] {
                      HY_ClearLastError();
                  }).find(hyla_test::internalError("HY_HasError()", file)));
    HY_Enumeration &e = HY_GetWarning();
    EXPECT_FALSE(e.hasMoreElements());
    EXPECT_EQ(nullptr, e.nextElement());
    EXPECT_FALSE(HY_GetError().hasMoreElements());
}

} // namespace
