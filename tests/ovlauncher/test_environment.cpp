// Expansion of environment references in a text and editing of variables.
// Python's ntpath.expandvars judges the well-formed references.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "environment.h"
#include "ov_test_support.h"

using ovtest::EnvGuard;

namespace {

// Copies the problems into plain strings, so that one comparison covers their number, order and
// wording and a failure prints both lists.
std::vector<std::string> problemsOf(const ExpansionResult &result)
{
    std::vector<std::string> problems;
    for (int i = 0; i < result.getProblemCount(); i++)
        problems.push_back(result.getProblem(i).c_str());
    return problems;
}

// One row: text and mode go in, expanded and problems must come out. Whole lists are compared, so
// an empty problems list demands an expansion without complaint.
struct ExpansionCase {
    const char *text;
    int mode;
    const char *expanded;
    std::vector<std::string> problems;
};

TEST(EnvironmentExpansion, TextsAndTheirProblems)
{
    EnvGuard home("OVT_HOME_DIR", "/opt/ov");
    EnvGuard empty("OVT_EMPTY", "");
    // The value looks like a reference to a variable that is set, so a second pass would show as
    // "/opt/ov".
    EnvGuard percent("OVT_PERCENT", "%OVT_HOME_DIR%");
    EnvGuard unset("OVT_UNSET", nullptr);
    // The log file row holds "%p_%", which reads as a reference to a variable named "p_". It has
    // to be unset here, or its value would replace that part of the file name.
    EnvGuard p("p_", nullptr);
    // Positions in the messages count from 1 and point at the sign that opens the reference, for
    // braces the dollar. In "abcd%%ef" the first percent is character 5 and has no name behind it;
    // scanning resumes at the second one, which then counts as unmatched at character 6. In the
    // same way the closing percent of "x%1abc%" is read again as an opening one. A name that
    // starts well but goes wrong later, as "OV-T", is quoted in its message and uses up its
    // closing sign, so one problem remains.
    const ExpansionCase cases[] = {
        {"%OVT_HOME_DIR%/bin", EXPAND_PERCENT, "/opt/ov/bin", {}},
        {"%OVT_HOME_DIR%/bin", EXPAND_BRACES, "%OVT_HOME_DIR%/bin", {}},
        {"${OVT_HOME_DIR}/bin", EXPAND_BRACES, "/opt/ov/bin", {}},
        {"${OVT_HOME_DIR}/bin", EXPAND_PERCENT, "${OVT_HOME_DIR}/bin", {}},
        {"%OVT_HOME_DIR%:${OVT_HOME_DIR}", EXPAND_BOTH, "/opt/ov:/opt/ov", {}},
        {"[%OVT_EMPTY%]", EXPAND_PERCENT, "[]", {}},
        // A value is not expanded again.
        {"%OVT_PERCENT%", EXPAND_BOTH, "%OVT_HOME_DIR%", {}},
        {"$OVT_HOME_DIR and $", EXPAND_BOTH, "$OVT_HOME_DIR and $", {}},
        // An unexpanded reference stays as written, with its problem.
        {"a%OVT_UNSET%b", EXPAND_PERCENT, "a%OVT_UNSET%b", {"variable 'OVT_UNSET' undefined"}},
        {"${OVT_UNSET}", EXPAND_BRACES, "${OVT_UNSET}", {"variable 'OVT_UNSET' undefined"}},
        {"%OV-T%", EXPAND_PERCENT, "%OV-T%", {"invalid variable name 'OV-T' encountered"}},
        {"-Xlog:gc*:file=gc_%p_%t.log",
         EXPAND_BOTH,
         "-Xlog:gc*:file=gc_%p_%t.log",
         {"variable 'p_' undefined"}},
        {"-Dapp=${app.placeholder}",
         EXPAND_BOTH,
         "-Dapp=${app.placeholder}",
         {"invalid variable name 'app.placeholder' encountered"}},
        // Percent signs that open no reference.
        {"abcd%%ef",
         EXPAND_PERCENT,
         "abcd%%ef",
         {"missing variable name encountered 5 characters into unexpanded environment string",
          "unmatched % encountered at character 6 of unexpanded environment string"}},
        {"50%",
         EXPAND_PERCENT,
         "50%",
         {"unmatched % encountered at end of unexpanded environment string"}},
        {"x%1abc%",
         EXPAND_PERCENT,
         "x%1abc%",
         {"invalid variable name encountered 2 characters into unexpanded environment string",
          "unmatched % encountered at end of unexpanded environment string"}},
        {"%OVT_HOME_DIR",
         EXPAND_PERCENT,
         "%OVT_HOME_DIR",
         {"unmatched % encountered at character 1 of unexpanded environment string"}},
        // And braces.
        {"a${",
         EXPAND_BRACES,
         "a${",
         {"unmatched { encountered at end of unexpanded environment string"}},
        {"ab${OVT_HOME_DIR",
         EXPAND_BRACES,
         "ab${OVT_HOME_DIR",
         {"unmatched { encountered at character 3 of unexpanded environment string"}},
        {"${}",
         EXPAND_BRACES,
         "${}",
         {"missing variable name encountered 1 characters into unexpanded environment string"}},
        {"-${1x}",
         EXPAND_BRACES,
         "-${1x}",
         {"invalid variable name encountered 2 characters into unexpanded environment string"}},
        {"", EXPAND_BOTH, "", {}},
    };
    for (const ExpansionCase &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " mode " + std::to_string(c.mode));
        ExpansionResult result = expandEnvironment(c.text, c.mode);
        EXPECT_STREQ(c.expanded, result.getText().c_str());
        EXPECT_EQ(c.problems, problemsOf(result));
    }
    // A null text gives an empty one. It stands outside the table because the trace message builds
    // a std::string from the text, which must not be null.
    EXPECT_STREQ("", expandEnvironment(nullptr, EXPAND_BOTH).getText().c_str());
}

TEST(EnvironmentExpansion, ResultsCopyTheirProblems)
{
    // Declared outside the block so that it outlives the result it is assigned from. If the two
    // shared their problems, the checks after the block would read released memory.
    ExpansionResult copy;
    {
        // Gives two problems: the undefined variable, which must not exist in the environment of
        // the test run, and the percent sign at the end.
        ExpansionResult first = expandEnvironment("%OVT_NOT_THERE% 100%", EXPAND_BOTH);
        copy = first;
        ExpansionResult second(first);
        EXPECT_EQ(problemsOf(first), problemsOf(second));
    }
    EXPECT_EQ(2, copy.getProblemCount());
    EXPECT_STREQ("%OVT_NOT_THERE% 100%", copy.getText().c_str());
}

// Random texts of literal pieces and well-formed references, to set and unset
// variables, expanded by us (both forms) and by ntpath.expandvars.
TEST(EnvironmentExpansion, AgreesWithNtpathOnWellFormedReferences)
{
    // The guards have to stay in force until the last comparison, since both expansions read the
    // same variables. OVT_NONE is unset, which covers references that both sides must leave as
    // written.
    EnvGuard a("OVT_A", "/usr/lib/jvm x");
    EnvGuard b("OVT_B", ":");
    EnvGuard c("OVT_LONG_NAME_2", "-Dx=y");
    EnvGuard e("OVT_EMPTY", "");
    EnvGuard u("OVT_NONE", nullptr);
    const char *const names[] = {"OVT_A", "OVT_B", "OVT_LONG_NAME_2", "OVT_EMPTY", "OVT_NONE"};
    // No piece holds a percent, dollar, brace, single quote or line break. Those could form
    // malformed references or "$name", which ntpath expands and ours does not; single quotes would
    // switch off its expansion, and a line break would split the text.
    const char *const pieces[] = {"-cp ", "/opt/app", ":", "lib.jar", "x", " ", "=", "*", "-", "."};
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(12);
    std::vector<std::string> texts;
    for (int n = 0; n < 300; n++) {
        std::string text;
        // Zero to six parts; zero gives an empty text, which still takes its own line in the file.
        int parts = static_cast<int>(random() % 7);
        for (int k = 0; k < parts; k++) {
            // The divisors 5 and 10 below are the lengths of names and pieces and must change with
            // them.
            switch (random() % 3) {
            case 0: text += std::string("%") + names[random() % 5] + "%"; break;
            case 1: text += std::string("${") + names[random() % 5] + "}"; break;
            default: text += pieces[random() % 10]; break;
            }
        }
        texts.push_back(text);
    }
    ovtest::ScratchDir dir;
    std::string input;
    // Each text ends in a line break, so splitting leaves one empty string at the end, which the
    // script drops with [:-1].
    for (const std::string &text : texts)
        input += text + "\n";
    std::string path = dir.write("texts.txt", input);
    // The brackets mark where a result begins and ends, so empty results and outer blanks stay
    // visible. The path is pasted into a quoted Python literal and must hold no single quote or
    // backslash.
    std::string judged =
        ovtest::python("import ntpath, sys\n"
                       "for line in open('" +
                       path +
                       "').read().split('\\n')[:-1]:\n"
                       "    sys.stdout.write('[' + ntpath.expandvars(line) + ']\\n')\n");
    std::vector<std::string> expected;
    size_t from = 0;
    for (size_t at; (at = judged.find('\n', from)) != std::string::npos; from = at + 1)
        expected.push_back(judged.substr(from, at - from));
    // The last result has no line break behind it: 300 results are expected from 299 breaks, so
    // the output must arrive without its final one.
    expected.push_back(judged.substr(from));
    // Stops the test on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(texts.size(), expected.size());
    for (size_t i = 0; i < texts.size(); i++)
        EXPECT_EQ(
            expected[i],
            "[" + std::string(expandEnvironment(texts[i].c_str(), EXPAND_BOTH).getText().c_str()) +
                "]")
            << texts[i];
}

struct ModifyCase {
    const char *before; // NULL: unset
    const char *value;
    const char *separator;
    int mode;
    const char *after; // NULL: unset
};

TEST(EnvironmentEditing, SetAppendPrependAndRemove)
{
    // The separator goes in whole, as ";;" does, or not at all when it is null. An empty variable
    // counts as unset for joining: appending "b" to "" gives "b" and not ":b".
    const ModifyCase cases[] = {
        {nullptr, "v", nullptr, ENVIRONMENT_SET, "v"},
        {"old", "v", ":", ENVIRONMENT_SET, "v"},
        {"old", nullptr, nullptr, ENVIRONMENT_SET, nullptr},
        {"a", "b", ":", ENVIRONMENT_APPEND, "a:b"},
        {"a", "b", ":", ENVIRONMENT_PREPEND, "b:a"},
        {"a", "b", nullptr, ENVIRONMENT_APPEND, "ab"},
        {"a", "b", ";;", ENVIRONMENT_PREPEND, "b;;a"},
        // An unset or empty variable gets the value alone.
        {nullptr, "b", ":", ENVIRONMENT_APPEND, "b"},
        {nullptr, "b", ":", ENVIRONMENT_PREPEND, "b"},
        {"", "b", ":", ENVIRONMENT_APPEND, "b"},
        // Nothing to add.
        {"a", nullptr, ":", ENVIRONMENT_APPEND, "a"},
        {nullptr, nullptr, ":", ENVIRONMENT_PREPEND, nullptr},
        // Any other mode removes the variable.
        {"a", "b", ":", 3, nullptr},
    };
    for (const ModifyCase &c : cases) {
        SCOPED_TRACE(std::string(c.before ? c.before : "(unset)") + " mode " +
                     std::to_string(c.mode));
        // Puts the variable into the row's starting state, so no row depends on what the one
        // before left behind.
        EnvGuard guard("OVT_EDIT", c.before);
        modifyEnvironmentVariable("OVT_EDIT", c.value, c.separator, c.mode);
        const char *now = getenv("OVT_EDIT");
        // A removed variable must be told from one set to an empty value. The message is built
        // just on failure, when now is not null.
        if (c.after == nullptr)
            EXPECT_EQ(nullptr, now) << now;
        else
            EXPECT_STREQ(c.after, now);
    }
    // A null name has to be tolerated; the check is that the call returns.
    modifyEnvironmentVariable(nullptr, "v", ":", ENVIRONMENT_SET);
}

TEST(EnvironmentEditing, ValuesReadAsStrings)
{
    EnvGuard set("OVT_READ", "a b");
    EnvGuard unset("OVT_READ_NONE", nullptr);
    EXPECT_STREQ("a b", getEnvironmentValue("OVT_READ").c_str());
    // Unset reads as an empty string, so this function cannot tell an unset variable from an empty
    // one.
    EXPECT_STREQ("", getEnvironmentValue("OVT_READ_NONE").c_str());
    EXPECT_STREQ("", getEnvironmentValue(nullptr).c_str());
}

} // namespace
