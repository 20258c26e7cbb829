// The "args" trace of option tables in the process log. A program of its own,
// because the installed log stays for the life of the process.

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ov_test_support.h"
#include "ovlog.h"
#include "test_options_support.h"
#include "ut_cmsg.h"
#include "ut_debug.h"
#include "ut_options.h"

using ovtest::readFile;

namespace {

int failOnDebug(const char *name, UT_Option *)
{
    return strcmp(name, "-ov_debug") != 0;
}

int quietIssuer(const UT_Cmsg *, va_list)
{
    return 0;
}

TEST(OptionTableLog, ArgsCategoryTracesEveryStep)
{
    UT_ConsoleMessageIssuer(quietIssuer);
    ASSERT_EQ(UT_SetMessages("system:none"), 1);
    std::string path = options_test::writeTempFile("");
    // Lives as long as the process: the library keeps the pointer.
    OVLog *log = new OVLog(("args:1,logfile(" + path + ")").c_str(), 1, nullptr);
    UT_SetDebugLog(log);

    UT_OptionDescriptor port{"-ov_port", "", "", 0, [](const char *, UT_Option *) { return 1; },
                             nullptr};
    UT_OptionDescriptor debug{"-ov_debug", "", "", 0, failOnDebug, nullptr};
    UT_OptionDescriptor function{
        "-ov_function", "", "", 0, [](const char *, UT_Option *) { return 1; }, nullptr};
    UT_OptionDescriptor *table[] = {&port, &debug, &function, nullptr};

    UT_OptionList *list = nullptr;
    UT_appendToOptionList(&list, UT_createOptionFromString("-ov_port=1"));
    UT_appendToOptionList(&list, UT_createOptionFromString("-ov_port=2"));
    EXPECT_EQ(UT_applyOptions(table, &list), 0);
    UT_resetOptions(table);

    EXPECT_EQ(readFile(path), "args: Argument '-ov_port' is specified multiple times.  "
                              "Ignoring previous value of '1'.\n"
                              "args: Applying \"-ov_port\" with value \"2\"\n"
                              "args: Applying \"-ov_debug\" with value \"~NO VALUE SPECIFIED~\"\n"
                              "args: Apply failed for \"-ov_debug\"\n");

    // With the category off nothing more is written.
    log->setCategory("args", 0, "");
    UT_appendToOptionList(&list, UT_createOptionFromString("-ov_port=3"));
    EXPECT_EQ(UT_applyOptions(table, &list), 0);
    UT_resetOptions(table);
    EXPECT_EQ(readFile(path).find("-ov_port\" with value \"3\""), std::string::npos);
    unlink(path.c_str());
}

} // namespace
