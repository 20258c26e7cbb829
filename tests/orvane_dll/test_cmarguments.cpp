// The Connection Manager's command line as the start-up builds it from the
// engine's option list, and what it leaves in the list.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "orvane.h"
#include "ovlog.h"
#include "ut_options.h"

namespace {

// Builds the list in the order of the texts; no texts give a null list. The caller releases it
// with UT_freeOptionList.
UT_OptionList *listOf(const std::vector<const char *> &texts)
{
    UT_OptionList *list = nullptr;
    for (const char *text : texts) {
        UT_appendToOptionList(&list, UT_createOptionFromString(text));
    }
    return list;
}

// Collects the names in list order and in the spelling they were given, which shows what
// connectionManagerArguments removed. Values are not looked at.
std::vector<std::string> namesOf(const UT_OptionList *list)
{
    std::vector<std::string> names;
    for (; list != nullptr; list = list->next) {
        names.push_back(list->option->name);
    }
    return names;
}

// The blank is deliberate: the home directory must arrive inside single arguments, neither split
// nor quoted.
const char kHome[] = "/opt/orvane home";
const char kFile[] = "/tmp/ov123456";

TEST(ConnectionManagerArguments, FromTheOptionList)
{
    struct Row {
        const char *what;
        std::vector<const char *> options;
        // Only a nonzero cm level adds an -ov_debug argument, so "init" and "cm:0" add none. The
        // level is written as an unsigned 32-bit number, which turns -1 into 4294967295.
        const char *logSetting;
        std::vector<std::string> expected; // after "-jar" and the jar
        // Connection type and console port are taken out of the list, while the function stays
        // even when it is passed on. Unrelated options such as orvane.x stay too and are not
        // passed.
        std::vector<std::string> left;
    } rows[] = {
        {"nothing optional",
         {"orvane.x=1"},
         nullptr,
         {"-ov_connection_file=/tmp/ov123456"},
         {"orvane.x"}},
        {"function kept in the list, in its own spelling",
         {"-OV_Function=Memory", "-ov_connection_type=socket", "-ov_console_port=7"},
         "init",
         {"-OV_Function=Memory", "-ov_connection_type=socket", "-ov_console_port=7",
          "-ov_connection_file=/tmp/ov123456"},
         {"-OV_Function"}},
        {"options given without a value",
         {"-ov_function", "-ov_connection_type", "-ov_console_port="},
         "cm:0",
         {"-ov_connection_type=", "-ov_console_port=", "-ov_connection_file=/tmp/ov123456"},
         {"-ov_function"}},
        {"cm level only", {}, "cm:4", {"-ov_connection_file=/tmp/ov123456", "-ov_debug=cm:4"}, {}},
        {"cm arguments and a negative level",
         {},
         "cm(logfile(/tmp/a b.log),x):-1",
         {"-ov_connection_file=/tmp/ov123456", "-ov_debug=cm(logfile(/tmp/a b.log),x):4294967295"},
         {}},
    };
    for (const Row &row : rows) {
        UT_OptionList *list = listOf(row.options);
        OVLog log(row.logSetting, 1, nullptr);
        std::vector<std::string> args = connectionManagerArguments(&list, kHome, kFile, &log);
        // Every row starts with the same words, so they are put in front of the row's own part
        // here.
        std::vector<std::string> expected = {"java", "-Dorvane.home=/opt/orvane home", "-jar",
                                             "/opt/orvane home/lib/cm.jar"};
        expected.insert(expected.end(), row.expected.begin(), row.expected.end());
        EXPECT_EQ(args, expected) << row.what;
        EXPECT_EQ(namesOf(list), row.left) << row.what;
        UT_freeOptionList(&list);
    }
}

TEST(ConnectionManagerArguments, JavaAndItsOptionsAreTakenOut)
{
    // The option text is split at blanks, and double quotes keep "-Da=b c" together and are
    // dropped. The word with the unclosed quote yields no argument.
    UT_OptionList *list =
        listOf({"-ov_cm_java=/usr/lib/jvm/x/bin/java",
                "-ov_cm_java_option=-Xmx64m \"-Da=b c\" 'unclosed", "-ov_function=none"});
    // The Java options must stand before -jar, since java hands whatever follows the jar to the
    // program. A null log adds no debug argument.
    std::vector<std::string> args = connectionManagerArguments(&list, kHome, kFile, nullptr);
    EXPECT_EQ(args, (std::vector<std::string>{"/usr/lib/jvm/x/bin/java", "-Xmx64m", "-Da=b c",
                                              "-Dorvane.home=/opt/orvane home", "-jar",
                                              "/opt/orvane home/lib/cm.jar", "-ov_function=none",
                                              "-ov_connection_file=/tmp/ov123456"}));
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"-ov_function"}));
    UT_freeOptionList(&list);
}

// The installation's own Java counts only when it can be executed.
TEST(ConnectionManagerArguments, BundledJavaWhenExecutable)
{
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char pattern[] = "/tmp/orvane-home-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string home = pattern;
    std::string java = home + "/bin/jre/bin/java";
    ASSERT_EQ(system(("mkdir -p '" + home + "/bin/jre/bin'").c_str()), 0);
    // The temporary stream closes the file at the end of this statement, before its mode is
    // changed.
    std::ofstream(java) << "#!/bin/sh\n";

    for (bool executable : {false, true}) {
        // Both modes are set explicitly, so the result does not depend on the umask.
        ASSERT_EQ(chmod(java.c_str(), executable ? 0755 : 0644), 0);
        UT_OptionList *list = nullptr;
        std::vector<std::string> args =
            connectionManagerArguments(&list, home.c_str(), kFile, nullptr);
        EXPECT_EQ(args.front(), executable ? java : "java");
    }
    ASSERT_EQ(system(("rm -rf '" + home + "'").c_str()), 0);
}

} // namespace
