// The JNI environment of the calling thread, local time, version, environment.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include "ov_test_support.h"
#include "ut_general.h"

namespace {

// A stand-in JavaVM whose GetEnv answers by version, as a real one does.
struct FakeVM {
    JNIInvokeInterface_ functions;
    // fakeOf() finds the enclosing FakeVM from this member's address, so a JavaVM that is not part
    // of a FakeVM must not reach fakeGetEnv().
    JavaVM vm;
    jint supported; // the highest version GetEnv accepts; 0: thread not attached
    JNIEnv *env;
    // GetEnv calls since the last makeFake(); the member's address also serves as the env pointer.
    int calls;
};

FakeVM *fakeOf(JavaVM *vm)
{
    return reinterpret_cast<FakeVM *>(reinterpret_cast<char *>(vm) - offsetof(FakeVM, vm));
}

jint JNICALL fakeGetEnv(JavaVM *vm, void **env, jint version)
{
    FakeVM *fake = fakeOf(vm);
    ++fake->calls;
    if (fake->supported == 0) {
        *env = nullptr;
        return JNI_EDETACHED;
    }
    if (version > fake->supported) {
        *env = nullptr;
        return JNI_EVERSION;
    }
    *env = fake->env;
    return JNI_OK;
}

// Zeroing the whole struct restarts the call count, so each case below counts from 0. It also
// leaves every function slot but GetEnv null: calling another one through this VM would crash.
void makeFake(FakeVM &fake, jint supported)
{
    memset(&fake, 0, sizeof fake);
    fake.functions.GetEnv = fakeGetEnv;
    // Points into the same object, so a FakeVM must not be copied once it is set up.
    fake.vm.functions = &fake.functions;
    fake.supported = supported;
    // Just a distinct non-null address for the tests to compare; it is no real JNIEnv and must
    // never be dereferenced.
    fake.env = reinterpret_cast<JNIEnv *>(&fake.calls);
}

} // namespace

TEST(GetJNIEnv, AsksForOneTwoThenFallsBackToOneOne)
{
    FakeVM fake;
    makeFake(fake, JNI_VERSION_1_2);
    EXPECT_EQ(fake.env, UT_GetJNIEnv(&fake.vm));
    EXPECT_EQ(1, fake.calls);

    // The request for 1.2 exceeds 1.1 and gets JNI_EVERSION; the second request succeeds, hence
    // two calls.
    makeFake(fake, JNI_VERSION_1_1);
    EXPECT_EQ(fake.env, UT_GetJNIEnv(&fake.vm));
    EXPECT_EQ(2, fake.calls);

    makeFake(fake, 0); // not attached: no second try
    EXPECT_EQ(nullptr, UT_GetJNIEnv(&fake.vm));
    EXPECT_EQ(1, fake.calls);

    EXPECT_EQ(nullptr, UT_GetJNIEnv(nullptr));
}

TEST(Localtime, ConvertsAndHandlesNullAndUnconvertibleTimes)
{
    setenv("TZ", "UTC", 1);
    tzset();
    time_t when = 86400 + 3600 + 61; // 1970-01-02 01:01:01 UTC
    struct tm result;
    // The non-zero fill makes any field the call leaves unwritten show up as a wrong value.
    memset(&result, 0x5a, sizeof result);
    UT_localtime(&when, &result);
    // tm_year counts from 1900, so 1970 is 70.
    EXPECT_EQ(70, result.tm_year);
    EXPECT_EQ(2, result.tm_mday);
    EXPECT_EQ(1, result.tm_hour);
    EXPECT_EQ(1, result.tm_min);
    EXPECT_EQ(1, result.tm_sec);

    // A time beyond what a struct tm year can hold gives an all-zero record.
    time_t huge = static_cast<time_t>(INT64_MAX);
    memset(&result, 0x5a, sizeof result);
    UT_localtime(&huge, &result);
    const int fields[] = {result.tm_sec,  result.tm_min,  result.tm_hour,
                          result.tm_mday, result.tm_mon,  result.tm_year,
                          result.tm_wday, result.tm_yday, result.tm_isdst};
    for (int field : fields)
        EXPECT_EQ(0, field);
    EXPECT_EQ(0, result.tm_gmtoff);
    EXPECT_EQ(nullptr, result.tm_zone);

    memset(&result, 0x5a, sizeof result);
    UT_localtime(nullptr, &result);
    EXPECT_EQ(0x5a5a5a5a, result.tm_year); // untouched
    UT_localtime(&when, nullptr);          // nothing happens
}

TEST(Version, IsTheLibraryVersion)
{
    char buffer[16];
    // With no zero byte in the buffer beforehand, EXPECT_STREQ depends on the call writing the
    // terminator itself.
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(1, UT_GetVersion(buffer));
    EXPECT_STREQ("7.0.1", buffer);
}

TEST(Putenv, SetsRemovesAndRefusesEntriesWithoutName)
{
    ovtest::EnvGuard guard("UT_PUTENV_TEST", nullptr);
    // The name ends at the first '='; the second one belongs to the value.
    EXPECT_EQ(0, UT_putenv("UT_PUTENV_TEST=a=b c"));
    ASSERT_NE(nullptr, getenv("UT_PUTENV_TEST"));
    EXPECT_STREQ("a=b c", getenv("UT_PUTENV_TEST"));
    // Removed, not set empty: a child started afterwards does not see it.
    EXPECT_EQ(0, UT_putenv("UT_PUTENV_TEST="));
    EXPECT_EQ(nullptr, getenv("UT_PUTENV_TEST"));
    // Removing a variable that is already gone still succeeds.
    EXPECT_EQ(0, UT_putenv("UT_PUTENV_TEST="));

    // The cast keeps every list element a const char *; a bare nullptr would break the type
    // deduction.
    for (const char *bad : {"UT_PUTENV_TEST", "=value", "", static_cast<const char *>(nullptr)})
        EXPECT_EQ(-1, UT_putenv(bad)) << (bad != nullptr ? bad : "(null)");
    EXPECT_EQ(nullptr, getenv("UT_PUTENV_TEST"));
}

TEST(Environ, IsTheProcessEnvironment)
{
    setenv("UT_GENERAL_TEST_VARIABLE", "here", 1);
    bool found = false;
    // The array ends with a null pointer, and each entry is the whole "name=value" text.
    for (char **entry = UT_GetEnviron(); *entry != nullptr; ++entry)
        found = found || strcmp(*entry, "UT_GENERAL_TEST_VARIABLE=here") == 0;
    EXPECT_TRUE(found);
}
