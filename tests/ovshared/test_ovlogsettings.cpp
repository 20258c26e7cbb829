// The log-setting language: setting texts and the entries they give, errors
// included, and the built-in setting texts.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ov_test_support.h"
#include "ovlog.h"
#include "ovshared_messages.h"

namespace {

// Checks how log-setting texts turn into named entries with a level and an argument text, what bad
// texts report, and what the built-in texts hold. Whole results are flattened through entriesOf
// into a map of Entry values, so a missing or extra name fails a comparison just as a wrong level
// does. Parsing already runs in the OVLogSettings constructor, so a test that looks at messages
// has to create its MessageRecorder first.
struct Entry {
    int level;
    std::string args;
    bool operator==(const Entry &o) const { return level == o.level && args == o.args; }
};

// gtest finds this by argument-dependent lookup, so it must stay in Entry's namespace; without it
// a failed comparison would print raw bytes instead of the level and text.
std::ostream &operator<<(std::ostream &out, const Entry &e)
{
    return out << "{" << e.level << ", \"" << e.args << "\"}";
}

// The map sorts by name, so the order in which getNames lists the entries is not checked by any
// comparison built on this.
std::map<std::string, Entry> entriesOf(const OVLogSettings &settings)
{
    OVList names;
    settings.getNames(names);
    std::map<std::string, Entry> result;
    for (int i = 0; i < names.size(); i++) {
        const char *name = (const char *)names.get(i);
        // A std::string cannot be built from null. getArgs gives null for an unknown name, but
        // these names come from the settings themselves, and an entry without arguments gives "".
        result[name] = Entry{settings.getLevel(name), settings.getArgs(name)};
    }
    return result;
}

struct ParseCase {
    const char *text;
    std::map<std::string, Entry> entries; // default level 1
    int row;                              // message row issued, -1 for none
    // The message's parameters in order; compared only when row is not -1.
    std::vector<std::string> params;
};

// Nested parentheses are matched, so "a(x(y)z):3,b" gives a the arguments "x(y)z" and level 3.
// Levels are clamped: -5 becomes -1 and 99999999999 becomes 2147483647. "b:" means level 0, not
// the default. Blanks are skipped before a name but kept after it ("a "). A repeated name takes
// the later entry, and a leading comma yields an empty name while a trailing one yields nothing.
const ParseCase parse_cases[] = {
    {"a(x(y)z):3,b", {{"a", {3, "x(y)z"}}, {"b", {1, ""}}}, -1, {}},
    {"name:-5", {{"name", {-1, ""}}}, -1, {}},
    {"a , b", {{"a ", {1, ""}}, {"b", {1, ""}}}, -1, {}},
    {"  lead,\ttab:2", {{"lead", {1, ""}}, {"tab", {2, ""}}}, -1, {}},
    {"a:2,b:", {{"a", {2, ""}}, {"b", {0, ""}}}, -1, {}},
    {"a,a:5", {{"a", {5, ""}}}, -1, {}},
    {",b", {{"", {1, ""}}, {"b", {1, ""}}}, -1, {}},
    {"a,", {{"a", {1, ""}}}, -1, {}},
    {"Init,init:2", {{"Init", {1, ""}}, {"init", {2, ""}}}, -1, {}},
    {"big:99999999999", {{"big", {2147483647, ""}}}, -1, {}},
    {"empty():4", {{"empty", {4, ""}}}, -1, {}},
    {"cm(logfile(%torvane-cm-%u.log))", {{"cm", {1, "logfile(%torvane-cm-%u.log)"}}}, -1, {}},
    {"", {}, -1, {}},
    {"   ", {}, -1, {}},
    // Errors: the entries before stay, the bad one is not added.
    {"a:1 ,b", {}, 1, {"a:1 ,b"}},
    {"ok,a:1 ,b", {{"ok", {1, ""}}}, 1, {"ok,a:1 ,b"}},
    {"a)", {}, 1, {"a)"}},
    {"a(b)c", {}, 1, {"a(b)c"}},
    {"a:x", {}, 1, {"a:x"}},
    // An unmatched parenthesis keeps the rest as the argument text and ends parsing.
    {"x(", {{"x", {1, ""}}}, 0, {"x", ""}},
    {"a,x(1,(2),y", {{"a", {1, ""}}, {"x", {1, "1,(2),y"}}}, 0, {"x", "1,(2),y"}},
};

TEST(OVLogSettings, ParsesSettingTexts)
{
    ovtest::MessageRecorder messages(ovshared_messages, OVSHARED_MESSAGES_COUNT);
    for (const ParseCase &c : parse_cases) {
        // One recorder serves all the cases, so a message left from an earlier case would be
        // counted against this one.
        messages.issued.clear();
        OVLogSettings settings(c.text, 1, 0);
        EXPECT_EQ(c.entries, entriesOf(settings)) << "\"" << c.text << "\"";
        if (c.row < 0) {
            EXPECT_TRUE(messages.issued.empty()) << "\"" << c.text << "\"";
        } else {
            // This must be an ASSERT because the next lines index issued[0]; it also ends the
            // test, leaving later cases unrun.
            ASSERT_EQ(1u, messages.issued.size()) << "\"" << c.text << "\"";
            EXPECT_EQ(c.row, messages.issued[0].row) << "\"" << c.text << "\"";
            EXPECT_EQ(c.params, messages.issued[0].params) << "\"" << c.text << "\"";
        }
    }
}

TEST(OVLogSettings, LevelsArgumentsAndNames)
{
    // The 1 is the default level, given to entries parsed without a level; the 7 is the unset
    // level, answered for names that have no entry.
    OVLogSettings settings(nullptr, 1, 7);
    EXPECT_TRUE(entriesOf(settings).empty());
    EXPECT_EQ(7, settings.getLevel("anything"));
    EXPECT_EQ(nullptr, settings.getArgs("anything"));
    // parse adds to the entries already there, which is why "plain" is still found after the later
    // parse below.
    settings.parse("plain,args(x)");
    EXPECT_STREQ("", settings.getArgs("plain"));
    EXPECT_STREQ("x", settings.getArgs("args"));
    EXPECT_EQ(7, settings.getLevel(nullptr));

    // The default level is fixed into an entry when it is parsed, so "plain" stays at 1 while
    // "later" gets 4. The unset level is applied at lookup, so "anything" changes from 7 to 0 at
    // once.
    settings.setDefaultLevel(4);
    settings.setUnsetLevel(0);
    EXPECT_EQ(4, settings.getDefaultLevel());
    EXPECT_EQ(0, settings.getUnsetLevel());
    settings.parse("later");
    EXPECT_EQ(4, settings.getLevel("later"));
    EXPECT_EQ(1, settings.getLevel("plain"));
    EXPECT_EQ(0, settings.getLevel("anything"));
}

TEST(OVLogSettings, SetMergeCopyAndClear)
{
    OVLogSettings settings("a:2", 1, 0);
    // set hands the displaced entry to the caller, who then owns it, and returns null when the
    // name was new. A null argument text is stored as "".
    std::unique_ptr<OVLogCategory> replaced = settings.set("a", 5, "new");
    ASSERT_NE(nullptr, replaced);
    EXPECT_STREQ("a", replaced->getName().c_str());
    EXPECT_EQ(2, replaced->getLevel());
    EXPECT_EQ(nullptr, settings.set("b", -1, nullptr));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::map<std::string, Entry>{{"a", {5, "new"}}, {"b", {-1, ""}}}),
              entriesOf(settings));

    OVLogSettings copy(settings);
    EXPECT_EQ(entriesOf(settings), entriesOf(copy));
    settings.clear();
    EXPECT_TRUE(entriesOf(settings).empty());
    EXPECT_EQ(5, copy.getLevel("a")); // the copy owns its own entries

    OVLogSettings other("b:3,c(z)", 1, 0);
    {
        // The source is destroyed before the result is examined, so the merged entries must not
        // depend on it.
        OVLogSettings source("c:9,d", 2, 0);
        // A merged entry replaces the old one whole: c goes from {1, "z"} to {9, ""}, losing its
        // arguments. d brings the level 2 it got from the source's own default.
        other.merge(source);
    }
    EXPECT_EQ((std::map<std::string, Entry>{{"b", {3, ""}}, {"c", {9, ""}}, {"d", {2, ""}}}),
              entriesOf(other));
    // Here the list being walked is also the one being changed, and the three entries must survive
    // that.
    other.merge(other);
    EXPECT_EQ(3u, entriesOf(other).size());
}

// The built-in setting, and the "support" variant: the same categories with
// file names that carry the process id and a log that does not rotate.
TEST(OVLogSettings, BuiltInSettingTexts)
{
    ovtest::MessageRecorder messages(ovshared_messages, OVSHARED_MESSAGES_COUNT);
    OVLogSettings builtin(OVLOG_BUILTIN_SETTING, 1, 0);
    OVLogSettings support(OVLOG_BUILTIN_SUPPORT_SETTING, 1, 0);
    EXPECT_TRUE(messages.issued.empty());

    std::map<std::string, Entry> expected = {
        {"logfile", {1, "timestamp,truncate,name(%torvane-%c-%u.log),start(32k),size(128k)"}},
        {"cm", {1, "logfile(%torvane-cm-%u.log)"}},
        {"launcher", {1, ""}},
        {"ovsyscon", {1, ""}},
        {"exec", {1, ""}},
        {"usecase", {1, ""}},
        {"trigger", {1, ""}},
        {"jvmpi", {1, "event(gc,jvm,heap,thread,monitor_dump):2,func(CreateSystemThread)"}},
        {"jvmti",
         {1, "event(vm_start,vm_init,vm_death,garbage,thread):2,func(RunAgentThread,Iterate)"}},
        {"ovapi", {1, "event(ctrl,trigger):2,func(none)"}},
        {"error", {1, ""}},
        {"version", {1, ""}},
        {"init", {2, ""}},
        {"snapshot", {1, ""}},
        {"log", {1, ""}},
    };
    EXPECT_EQ(expected, entriesOf(builtin));

    expected["logfile"].args = "timestamp,truncate,name(%torvane-%c-%u-%p.log)";
    expected["cm"].args = "logfile(%torvane-cm-%u-%p.log)";
    EXPECT_EQ(expected, entriesOf(support));
    // The support text has no category named "support", so the unset level 0 comes back.
    EXPECT_EQ(0, support.getLevel("support"));

    // The file part is itself a setting.
    OVLogSettings file(builtin.getArgs("logfile"), 1, 0);
    EXPECT_EQ((std::map<std::string, Entry>{{"timestamp", {1, ""}},
                                            {"truncate", {1, ""}},
                                            {"name", {1, "%torvane-%c-%u.log"}},
                                            {"start", {1, "32k"}},
                                            {"size", {1, "128k"}}}),
              entriesOf(file));
    // The trace layers' argument texts parse too.
    OVLogSettings jvmti(builtin.getArgs("jvmti"), 1, 0);
    // The level after the closing parenthesis belongs to "event" inside the jvmti arguments, not
    // to jvmti itself, which is at level 1.
    EXPECT_EQ(2, jvmti.getLevel("event"));
    EXPECT_STREQ("RunAgentThread,Iterate", jvmti.getArgs("func"));
    // The recorder is still active, so this also covers the two nested parses above.
    EXPECT_TRUE(messages.issued.empty());
}

} // namespace
