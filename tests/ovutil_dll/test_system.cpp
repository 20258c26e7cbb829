// Computer and user facts, judged by Python's view of the same system.

#include <gtest/gtest.h>

#include <string>

#include "ov_test_support.h"
#include "ut_memory.h"
#include "ut_system.h"
#include "ut_timing.h"

namespace {

TEST(System, UserNameIsTheLoginOfTheEffectiveUser)
{
    // Looking up the effective user id in the password database keeps environment variables such
    // as USER out of the expected value.
    std::string expected =
        ovtest::python("import os, pwd\nprint(pwd.getpwuid(os.geteuid()).pw_name)\n");
    char *name = UT_GetUserName();
    // Must stop the test here, since comparing a std::string with a null pointer is undefined.
    ASSERT_NE(nullptr, name);
    EXPECT_EQ(expected, name);
    UT_FREE(name);
}

TEST(System, ComputerInfoDescribesThisMachine)
{
    // Prints the three facts in the order in which seen joins them; python() drops the final
    // newline, so seen ends without one.
    std::string expected = ovtest::python(
        "import os, socket\nu = os.uname()\n"
        "print(socket.gethostname()); print(u.machine); print(u.sysname + ' ' + u.release)\n");
    UT_ComputerInfo info;
    int32_t timings = UT_GetComputerInfo(&info);
    std::string seen =
        std::string(info.computerName) + "\n" + info.processorName + "\n" + info.osName;
    EXPECT_EQ(expected, seen);
    EXPECT_EQ(UT_PLATFORM_ID, info.platformId);
    // The number after the first blank, up to the first non-digit: "Linux 5.15.0" gives 5.
    EXPECT_EQ(std::stoi(std::string(info.osName).substr(std::string(info.osName).find(' ') + 1)),
              info.majorVersion);
    EXPECT_STREQ("C", info.locale) << "a program that never called setlocale runs in C";
    EXPECT_EQ(timings, info.supportedTimings);
    EXPECT_EQ(timings, UT_GetSupportedTimings());
    EXPECT_EQ(ut_orvane_clock_speed, info.clockSpeed);
    // 1 stands for an unknown speed; a known one is at least 50 MHz.
    EXPECT_TRUE(info.clockSpeed == 1 || info.clockSpeed >= 50000000) << info.clockSpeed;
    EXPECT_EQ(timings, UT_GetComputerInfo(nullptr));
}

} // namespace
