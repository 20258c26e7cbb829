// The launcher's two message tables against fixtures taken from the tables'
// text (data/*.tsv: key, severity, warning level, parameters, text with C
// escapes): every row is issued with sample arguments and what reaches standard
// error is compared with the fixture's text with the same arguments put in, so
// a changed letter, a moved row or a wrong parameter type fails.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launchermessages.h"
#include "ov_test_support.h"
#include "ut_cmsg.h"
#include "ut_io.h"

using ovtest::StderrRedirect;

namespace {

struct FixtureRow {
    std::string key;
    std::string severity; // "error" or "warning"
    unsigned int level;   // warning level, 0 for none
    std::string params;   // "-" or a comma list of s (text), u (UTF-8 text), i (int)
    std::string text;     // as written in the table, with C escapes
};

std::vector<FixtureRow> readFixture(const std::string &name)
{
    std::ifstream in(std::string(OV_SOURCE_DIR) + "/tests/ovlauncher/data/" + name + ".tsv");
    std::vector<FixtureRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream split(line);
        std::string cell;
        while (std::getline(split, cell, '\t'))
            cells.push_back(cell);
        if (cells.size() != 5) {
            ADD_FAILURE() << "bad fixture line: " << line;
            continue;
        }
        rows.push_back({cells[0], cells[1], cells[2] == "-" ? 0u : (unsigned)std::stoul(cells[2]),
                        cells[3], cells[4]});
    }
    return rows;
}

std::string unescape(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char c = text[++i];
            out += c == 'n' ? '\n' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

const char *const sampleTexts[] = {"alpha/one", "beta two", "gamma\"3"};
const char sampleUtf8[] = "Z\xc3\xbcrich \xe2\x82\xac";
const int sampleInt = -42;

// The fixture's text with the samples in place of its conversions, in order.
std::string expectedText(const FixtureRow &row)
{
    std::string text = unescape(row.text);
    std::string out;
    int texts = 0;
    for (size_t i = 0; i < text.size(); i++) {
        if (text.compare(i, 9, "%<utf8:s>") == 0) {
            out += sampleUtf8;
            i += 8;
        } else if (text.compare(i, 2, "%s") == 0) {
            out += sampleTexts[texts++];
            i++;
        } else if (text.compare(i, 2, "%d") == 0) {
            out += std::to_string(sampleInt);
            i++;
        } else {
            out += text[i];
        }
    }
    return (row.severity == "error" ? "Orvane Error: " : "Orvane Warning: ") + out;
}

// Issues the row with the samples its parameters ask for.
template <typename Issue>
void issueWithSamples(const std::string &params, Issue issue)
{
    if (params == "-")
        issue();
    else if (params == "s")
        issue(sampleTexts[0]);
    else if (params == "u")
        issue(sampleUtf8);
    else if (params == "i")
        issue(sampleInt);
    else if (params == "s,s")
        issue(sampleTexts[0], sampleTexts[1]);
    else if (params == "s,s,s")
        issue(sampleTexts[0], sampleTexts[1], sampleTexts[2]);
    else
        ADD_FAILURE() << "no samples for parameters " << params;
}

std::string declaredParams(const UT_Cmsg &row)
{
    std::string params;
    for (int p = 0; p < row.param_count; p++) {
        if (p > 0)
            params += ',';
        int type = row.param_types[p];
        params += type == UT_CMSG_PARAM_INT32 ? 'i' : type == UT_CMSG_PARAM_STRING1 ? 'u' : 's';
    }
    return params.empty() ? "-" : params;
}

// Row by row: the key and place, category, severity, parameter types and
// warning level, then the text as printed.
void checkTable(const UT_Cmsg *table, int count, const std::vector<FixtureRow> &fixture,
                bool launcherTable)
{
    ASSERT_EQ(static_cast<size_t>(count), fixture.size());
    UT_io_initialize(nullptr, nullptr);
    UT_SetWarningLevel(3);
    for (int i = 0; i < count; i++) {
        const FixtureRow &want = fixture[i];
        SCOPED_TRACE(want.key);
        ASSERT_NE(table[i].key, nullptr);
        EXPECT_EQ(want.key, table[i].key);
        EXPECT_EQ(i, UT_FindCmsg(table, count, want.key.c_str()));
        EXPECT_EQ(UT_CMSG_CAT_SYSTEM, table[i].category);
        EXPECT_EQ(want.severity == "error" ? UT_CMSG_SEV_ERROR : UT_CMSG_SEV_WARNING,
                  table[i].severity);
        EXPECT_EQ(want.params, declaredParams(table[i]));
        if (launcherTable) {
            EXPECT_EQ(want.level, launcherWarningLevel(i));
        }

        StderrRedirect captured;
        issueWithSamples(want.params, [&](auto... args) {
            if (!launcherTable)
                UT_ConsoleMessage(table, i, args...);
            else if (want.severity == "warning")
                launcherWarning(i, args...);
            else
                launcherError(i, args...);
        });
        EXPECT_EQ(expectedText(want), captured.text());
    }
}

TEST(LauncherMessages, EveryRowPrintsItsTableText)
{
    checkTable(launcher_messages, LAUNCHER_MESSAGES_COUNT, readFixture("launcher_messages"), true);
    EXPECT_EQ(57, LAUNCHER_MESSAGES_COUNT);
}

TEST(LauncherMessages, EveryCatalogueRowPrintsItsTableText)
{
    checkTable(jvminfo_messages, JVMINFO_MESSAGES_COUNT, readFixture("jvminfo_messages"), false);
    EXPECT_EQ(34, JVMINFO_MESSAGES_COUNT);
}

// A warning is issued only when the user's warning level admits its own
// level; level 0 silences them all.
TEST(LauncherMessages, WarningsFollowTheWarningLevel)
{
    UT_io_initialize(nullptr, nullptr);
    ovtest::MessageRecorder recorder;
    struct Case {
        unsigned int userLevel;
        std::vector<std::string> issued;
    } cases[] = {
        {3, {"launcher_jvminfo_modified", "launcher_bad_warning_level"}},
        {2, {"launcher_bad_warning_level"}},
        {1, {}},
        {0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.userLevel);
        recorder.issued.clear();
        UT_SetWarningLevel(c.userLevel);
        StderrRedirect quiet;
        launcherWarning(launcher_jvminfo_modified);
        launcherWarning(launcher_bad_warning_level, "x");
        EXPECT_EQ(c.issued, recorder.keys());
    }
    UT_SetWarningLevel(3);
}

// A catalogue message: the row its title names, with its own severity; else
// the generic row with the text; else the row for a missing message.
TEST(LauncherMessages, CatalogueMessagesByTitleOrText)
{
    UT_io_initialize(nullptr, nullptr);
    struct Case {
        const char *title;
        const char *text;
        const char *printed;
    } cases[] = {
        {"jvminfo_dd_xint_warning", "ignored",
         "Orvane Warning: The selected Java VM may not reliably detect deadlocks unless\nyou "
         "specify the JVM option -Xint.\n"},
        {"no_such_title", "Use a newer JVM.",
         "Orvane Error: JVM Validation Message: Use a newer JVM.\n"},
        {nullptr, "Plain text.", "Orvane Error: JVM Validation Message: Plain text.\n"},
        {nullptr, nullptr, "Orvane Error: internal error: missing JVM Validation Message.\n"},
        // A title that names the generic row itself still gets its text.
        {"jvminfo_generic", "Named.", "Orvane Error: JVM Validation Message: Named.\n"},
        {"jvminfo_generic", nullptr, "Orvane Error: JVM Validation Message: \n"},
        // Titles compare exactly.
        {"JVMINFO_DD_XINT_WARNING", "Shouted.", "Orvane Error: JVM Validation Message: Shouted.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.printed);
        StderrRedirect captured;
        issueCatalogueMessage(c.title, c.text);
        EXPECT_EQ(c.printed, captured.text());
    }
}

} // namespace
