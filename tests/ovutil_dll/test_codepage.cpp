// Code-page conversion between the locale's code set and UTF-8, under a UTF-8
// locale and under a Latin-1 locale built for the test with localedef.

#include <gtest/gtest.h>

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "ov_test_support.h"
#include "ut_codepage.h"
#include "ut_memory.h"

using ovtest::expectEqual;
using ovtest::inChild;
using ovtest::take;

namespace {

const char LATIN1_CAFE[] = "caf\xe9 na\xefve";
const char UTF8_CAFE[] = "caf\xc3\xa9 na\xc3\xafve";
const char UTF8_EURO[] = "\xe2\x82\xac 5"; // not in Latin-1
const char INVALID_UTF8[] = "bad \xff\xfe";

} // namespace

TEST(CodePage, NullAndAscii)
{
    EXPECT_EQ(nullptr, UT_EncodeUTF(nullptr));
    EXPECT_EQ(nullptr, UT_DecodeUTF(nullptr));
    const char ascii[] = "plain ASCII text 123";
    char *encoded = UT_EncodeUTF(ascii);
    EXPECT_NE(ascii, encoded); // a new copy
    EXPECT_EQ(ascii, take(encoded));
    EXPECT_EQ(ascii, take(UT_DecodeUTF(ascii)));
    EXPECT_EQ("", take(UT_EncodeUTF("")));
}

using CodePageDeathTest = ::testing::Test;

TEST_F(CodePageDeathTest, Utf8LocaleIsTheIdentity)
{
    inChild([] {
        std::string failures;
        if (setlocale(LC_ALL, "C.UTF-8") == nullptr)
            return std::string("C.UTF-8 locale missing\n");
        expectEqual(failures, "encode", UTF8_CAFE, take(UT_EncodeUTF(UTF8_CAFE)));
        expectEqual(failures, "decode", UTF8_CAFE, take(UT_DecodeUTF(UTF8_CAFE)));
        expectEqual(failures, "invalid", INVALID_UTF8, take(UT_DecodeUTF(INVALID_UTF8)));
        return failures;
    });
}

TEST_F(CodePageDeathTest, Latin1LocaleRoundTripsAndFallsBackToCopies)
{
    std::string root = std::string(OV_TEST_BINARY_DIR) + "/codepage-locales";
    std::string why = ovtest::buildLocale(root, "en_US", "ISO-8859-1");
    if (!why.empty())
        GTEST_SKIP() << why << "; Latin-1 case not run";
    ovtest::EnvGuard path("LOCPATH", root.c_str());
    inChild([] {
        std::string failures;
        if (setlocale(LC_ALL, "en_US.ISO-8859-1") == nullptr)
            return std::string("the built Latin-1 locale does not load\n");
        expectEqual(failures, "encode", UTF8_CAFE, take(UT_EncodeUTF(LATIN1_CAFE)));
        expectEqual(failures, "decode", LATIN1_CAFE, take(UT_DecodeUTF(UTF8_CAFE)));
        expectEqual(failures, "round trip", LATIN1_CAFE,
                    take(UT_DecodeUTF(take(UT_EncodeUTF(LATIN1_CAFE)).c_str())));
        // Every Latin-1 byte has a UTF-8 form; a long text makes the output
        // buffer grow.
        std::string all;
        for (int round = 0; round < 40; ++round)
            for (int c = 1; c < 256; ++c)
                all += static_cast<char>(c);
        expectEqual(failures, "all bytes", all,
                    take(UT_DecodeUTF(take(UT_EncodeUTF(all.c_str())).c_str())));
        // What Latin-1 cannot hold, and what is not UTF-8, come back as copies.
        expectEqual(failures, "unrepresentable", UTF8_EURO, take(UT_DecodeUTF(UTF8_EURO)));
        expectEqual(failures, "invalid", INVALID_UTF8, take(UT_DecodeUTF(INVALID_UTF8)));
        return failures;
    });
}
