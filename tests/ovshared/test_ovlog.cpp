// The log object: thresholds, log files with time stamps, truncation and
// rotation (checked by reading the files back), file safety in shared
// directories, the built-in settings as the log applies them, and whole lines
// from concurrent writers.

#include <gtest/gtest.h>

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ov_test_support.h"
#include "ovlog.h"
#include "ovshared_messages.h"
#include "ut_debug.h"
#include "ut_logfile.h"
#include "ut_memory.h"
#include "ut_system.h"

using ovtest::readFile;
using ovtest::RecursiveLock;
using ovtest::writeFile;

namespace {

// The three marks must match the text written by the log byte for byte, because the tests below
// compute file offsets from their lengths.
const std::string end_of_file = "\n\n*** END OF FILE: any following text is garbage ***\n\n";
const std::string start_marker = "\n\n*** START OF ROTATING LOG ***\n\n";
const std::string end_of_log = "\n\n*** END OF LOG ***\n";

// Whether text starts with a time stamp "[YYYY-MM-DDTHH:MM:SS] ".
bool startsWithStamp(const std::string &text)
{
    // A 'd' in the shape stands for any digit and other characters stand for themselves. The stamp
    // with its trailing space is 22 characters long, which is the 22 used as an offset in the
    // tests below.
    const char shape[] = "[dddd-dd-ddTdd:dd:dd] ";
    if (text.size() < sizeof shape - 1)
        return false;
    for (size_t i = 0; i < sizeof shape - 1; i++) {
        // The cast is needed because isdigit is undefined for negative values other than EOF,
        // which a plain char can hold.
        if (shape[i] == 'd' ? !isdigit((unsigned char)text[i]) : text[i] != shape[i])
            return false;
    }
    return true;
}

// The search resumes one character after the last hit, so overlapping occurrences would be counted
// too.
int countOf(const std::string &text, const std::string &part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

// Googletest builds a new fixture for each test, so files and recorded messages do not carry over
// from one test to the next.
class OVLogTest : public ::testing::Test {
protected:
    std::string path(const std::string &name) const { return scratch.file(name); }

    // Must stay declared before dir, whose initializer reads it; members are initialized in the
    // order of their declaration.
    ovtest::ScratchDir scratch;
    const std::string dir = scratch.path();
    // The shared library's messages, with their rows and parameters.
    ovtest::MessageRecorder messages{ovshared_messages, OVSHARED_MESSAGES_COUNT};
};

// An entry is printed if its threshold, taken as unsigned, is not above the level. Level -1
// becomes 4294967295 and lets everything through, while a threshold of -1 against level 5 is far
// too high. A category without a setting uses the level given as "unset", here 2.
TEST_F(OVLogTest, ThresholdsCompareUnsigned)
{
    std::string file = path("levels.log");
    OVLog log(("logfile(" + file + "),one:1,all:-1,high:5,unset:2").c_str(), 1, nullptr);
    struct {
        const char *category;
        int threshold;
        bool printed;
    } cases[] = {
        {"one", 0, true},       {"one", 1, true},     {"one", 2, false},
        {"all", INT_MAX, true}, {"all", -1, true},    {"high", -1, false},
        {"high", 5, true},      {"nothing", 2, true}, {"nothing", 3, false},
    };
    for (const auto &c : cases) {
        // The same case goes through three entry points: lookup by category, the variant that
        // accepts a null log, and a level fetched beforehand. They must agree.
        OVLog_printIf(&log, c.category, c.threshold, "%s@%d\n", c.category, c.threshold);
        OVLog_printIfSafe(&log, c.category, c.threshold, "safe %s@%d\n", c.category, c.threshold);
        OVLog_printIfLevel(&log, log.getLevel(c.category), c.threshold, "level %s@%d\n", c.category,
                           c.threshold);
    }
    EXPECT_EQ(2, log.getLevel("nothing"));
    std::string content = readFile(file);
    for (const auto &c : cases) {
        std::string line = std::string(c.category) + "@" + std::to_string(c.threshold) + "\n";
        // The "safe" and "level" prefixes stand before the searched text, so a printed case is
        // found three times. The newline in the searched text keeps a threshold of 1 from matching
        // a longer number.
        EXPECT_EQ(c.printed ? 3 : 0, countOf(content, line)) << line;
    }
    EXPECT_TRUE(messages.issued.empty());
}

TEST_F(OVLogTest, AppendsWithoutReopeningTheSameSetting)
{
    std::string file = path("out.log");
    writeFile(file, "earlier run\n");
    OVLog log(("logfile(" + file + ")").c_str(), 1, nullptr);
    EXPECT_FALSE(log.getTimestamp());
    OVLog_print(&log, "first\n");
    EXPECT_EQ("earlier run\nfirst\n", readFile(file));

    // The same setting again keeps the open stream: after a rename the entries
    // follow the file and no new one appears under the old name.
    ASSERT_EQ(0, rename(file.c_str(), path("moved.log").c_str()));
    log.addSettings(("logfile(" + file + ")").c_str());
    OVLog_print(&log, "second\n");
    EXPECT_EQ("earlier run\nfirst\nsecond\n", readFile(path("moved.log")));
    // The old name must not exist, which shows that the repeated setting did not open the file a
    // second time.
    EXPECT_NE(0, access(file.c_str(), F_OK));

    // A different setting opens the new file.
    log.setCategory("logfile", 1, path("other.log").c_str());
    OVLog_print(&log, "third\n");
    EXPECT_EQ("third\n", readFile(path("other.log")));
    EXPECT_EQ("earlier run\nfirst\nsecond\n", readFile(path("moved.log")));
    EXPECT_TRUE(messages.issued.empty());
}

TEST_F(OVLogTest, TimestampIsAFileNameWithoutParentheses)
{
    char cwd[PATH_MAX];
    // The setting is a relative file name, so the test moves into the scratch directory. The
    // working directory belongs to the whole process and is restored below for the tests that
    // follow.
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    ASSERT_EQ(0, chdir(dir.c_str()));
    {
        // Without nested parentheses the whole argument is the file name, so "timestamp" names a
        // file here and does not switch on the stamps.
        OVLog log("logfile(timestamp)", 1, nullptr);
        OVLog_print(&log, "entry\n");
        EXPECT_FALSE(log.getTimestamp());
    }
    EXPECT_EQ(0, chdir(cwd));
    EXPECT_EQ("entry\n", readFile(path("timestamp")));
}

TEST_F(OVLogTest, TimestampsAndTruncation)
{
    std::string file = path("stamped.log");
    writeFile(file, "old content\n");
    OVLog log(("logfile(timestamp,truncate,name(" + file + "))").c_str(), 1, nullptr);
    EXPECT_TRUE(log.getTimestamp());
    OVLog_print(&log, "init: %s %d\n", "stamped", 1);
    OVLog_printPlain(&log, "plain\n");
    OVLog_printSafe(&log, "safe\n");
    std::string content = readFile(file);
    std::vector<std::string> lines;
    std::istringstream in(content);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Three lines mean that the old content is gone; without the truncation there would be four.
    ASSERT_EQ(3u, lines.size()) << content;
    EXPECT_TRUE(startsWithStamp(lines[0])) << lines[0];
    EXPECT_EQ("init: stamped 1", lines[0].substr(22));
    // The plain call writes the text without a stamp even though stamps are on, so it can continue
    // an entry or print a block.
    EXPECT_EQ("plain", lines[1]);
    EXPECT_TRUE(startsWithStamp(lines[2])) << lines[2];
    EXPECT_EQ("safe", lines[2].substr(22));

    // Without truncate the file is appended to; time stamps stay on.
    std::string next = path("appended.log");
    writeFile(next, "kept\n");
    // This setting does not mention the time stamp, and the log keeps the state it had from the
    // earlier one.
    log.addSettings(("logfile(name(" + next + "))").c_str());
    EXPECT_TRUE(log.getTimestamp());
    OVLog_print(&log, "more\n");
    content = readFile(next);
    // The kept line is followed directly by the bracket that opens a stamp, so the new entry was
    // added behind the old content.
    EXPECT_EQ(0u, content.find("kept\n["));
    EXPECT_EQ(content.size() - 5, content.find("more\n"));
}

// An entry is exactly 100 bytes, 99 equal letters and a newline, so n entries end at offset n *
// 100. Entry 1 consists of 'B', entry 12 of 'M', and neighbouring entries differ.
std::string entry(int i)
{
    return std::string(99, (char)('A' + i % 26)) + "\n";
}

// The size is checked after an entry is written, so an entry is not split at the limit of 1024
// bytes: ten entries fit with 1000 bytes, and the eleventh is written whole before the log returns
// to the start.
TEST_F(OVLogTest, RotatesFromTheStartOfTheFile)
{
    std::string file = path("rotating.log");
    OVLog log(("logfile(name(" + file + "),size(1k))").c_str(), 1, nullptr);
    for (int i = 1; i <= 10; i++)
        OVLog_printPlain(&log, "%s", entry(i).c_str());
    // The log is still open while the file is read, so these checks also require that each entry
    // reaches the file at once.
    std::string content = readFile(file);
    EXPECT_EQ(1000u + end_of_log.size(), content.size());
    EXPECT_EQ(1000u, content.find(end_of_log)); // the newest entry ends there

    OVLog_printPlain(&log, "%s", entry(11).c_str()); // 1100 bytes: past the limit
    content = readFile(file);
    EXPECT_EQ(1100u, content.find(end_of_file));
    // The end mark follows the place of the next write, which is now offset 0. The mark that stood
    // at 1000 was overwritten by entry 11, so one remains.
    EXPECT_EQ(0u, content.find(end_of_log));
    EXPECT_EQ(1, countOf(content, end_of_log));

    OVLog_printPlain(&log, "%s", entry(12).c_str()); // overwrites from offset 0
    content = readFile(file);
    EXPECT_EQ(entry(12), content.substr(0, 100));
    EXPECT_EQ(100u, content.find(end_of_log));
    EXPECT_EQ(1, countOf(content, end_of_log));
    // Entry 12 and the mark behind it cover 121 bytes. Entry 3 at 200 to 299 is beyond that and
    // still whole, while entry 2 has lost its beginning.
    EXPECT_EQ(entry(3), content.substr(200, 100)); // older entries until overwritten
    EXPECT_EQ(1100u, content.find(end_of_file));
    EXPECT_EQ(1100u + end_of_file.size(), content.size());
}

// The first 300 bytes, entries 1 to 3, survive every rotation. The start mark is written behind
// them when the log first wraps and not earlier, so the first pass still ends at 1100 as it does
// without a start region.
TEST_F(OVLogTest, RotationKeepsTheStartRegion)
{
    std::string file = path("start.log");
    OVLog log(("logfile(name(" + file + "),start(300),size(1K))").c_str(), 1, nullptr);
    for (int i = 1; i <= 12; i++)
        OVLog_printPlain(&log, "%s", entry(i).c_str());
    std::string content = readFile(file);
    EXPECT_EQ(entry(1) + entry(2) + entry(3), content.substr(0, 300));
    EXPECT_EQ(300u, content.find(start_marker));
    size_t after = 300 + start_marker.size();
    // Entry 11 crossed the limit, so entry 12 is the first one behind the start mark.
    EXPECT_EQ(entry(12), content.substr(after, 100));
    EXPECT_EQ(after + 100, content.find(end_of_log));
    EXPECT_EQ(1100u, content.find(end_of_file));

    // The next run of the region starts over behind the kept start.
    for (int i = 13; i <= 24; i++)
        OVLog_printPlain(&log, "%s", entry(i).c_str());
    content = readFile(file);
    EXPECT_EQ(entry(1) + entry(2) + entry(3), content.substr(0, 300));
    EXPECT_EQ(1, countOf(content, end_of_log));
    EXPECT_EQ(300u, content.find(start_marker));
    // The region behind the start mark begins at 333. Entries 12 to 18 fill it up to 1033, where
    // the second wrap puts a new end-of-file mark of 54 bytes. The older mark at 1100 lies behind
    // it and remains, so more than one may be found.
    EXPECT_GE(countOf(content, end_of_file), 1);
}

// Eleven entries make 1100 bytes, just enough to cross 1k once. A start value that is empty, equal
// to the size or above it leaves no region to rotate in, so the log rotates as if none had been
// given.
TEST_F(OVLogTest, SizeAndStartLimits)
{
    struct {
        const char *file;
        bool rotates;
        bool startMarker;
    } cases[] = {
        {"size(0)", false, false},           // no limit
        {"size(1k),start(2k)", true, false}, // start above the size: ignored
        {"size(1k),start(1k)", true, false}, // start equal to the size: ignored
        {"size(1k),start()", true, false},
        {"size(1m)", false, false}, // far above what is written
    };
    for (const auto &c : cases) {
        std::string file = path("limits.log");
        // The cases share one file name, and the log appends where it does not rotate, so the file
        // of the previous case has to go first.
        unlink(file.c_str());
        {
            OVLog log(("logfile(name(" + file + ")," + c.file + ")").c_str(), 1, nullptr);
            for (int i = 1; i <= 11; i++)
                OVLog_printPlain(&log, "%s", entry(i).c_str());
        }
        std::string content = readFile(file);
        EXPECT_EQ(c.rotates, content.find(end_of_file) != std::string::npos) << c.file;
        EXPECT_EQ(c.startMarker, content.find(start_marker) != std::string::npos) << c.file;
        if (c.rotates) {
            // With the start value ignored the wrap goes back to offset 0, where the end mark must
            // stand.
            EXPECT_EQ(0u, content.find(end_of_log)) << c.file;
        }
    }
}

// A rotating log does not append to an existing file; it writes over it from the beginning. The
// stamp, the entry and the end mark take 22 + 12 + 21 = 55 bytes, and the rest of the 2000 old
// bytes stays in place.
TEST_F(OVLogTest, RotatingFileIsWrittenFromItsStartWithoutTruncation)
{
    std::string file = path("f.log");
    writeFile(file, std::string(2000, 'z'));
    OVLog log(("logfile(timestamp,name(" + file + "),size(1k))").c_str(), 1, nullptr);
    OVLog_print(&log, "first entry\n");
    std::string content = readFile(file);
    EXPECT_TRUE(startsWithStamp(content)) << content.substr(0, 40);
    EXPECT_EQ(22u, content.find("first entry\n" + end_of_log));
    EXPECT_EQ(2000u, content.size());
    EXPECT_EQ('z', content[1999]);
}

TEST_F(OVLogTest, FileThatCannotBeOpenedKeepsTheOldStream)
{
    std::string file = path("good.log");
    OVLog log(("logfile(" + file + ")").c_str(), 1, nullptr);
    EXPECT_NE(stderr, log.getStream());
    // The directory does not exist, so the open fails. The log reports this once, with the file
    // name as parameter, and goes on writing to the stream it already has.
    log.addSettings("logfile(/nonexistent-ovlog-dir/x.log)");
    ASSERT_EQ(1u, messages.issued.size());
    EXPECT_EQ(ovshared_cannot_open_log, messages.issued[0].row);
    EXPECT_EQ(std::vector<std::string>{"/nonexistent-ovlog-dir/x.log"}, messages.issued[0].params);
    OVLog_print(&log, "still here\n");
    EXPECT_EQ("still here\n", readFile(file));

    messages.issued.clear();
    OVLog fresh("logfile(name(/nonexistent-ovlog-dir/y.log),size(1k))", 1, nullptr);
    EXPECT_EQ(1u, messages.issued.size());
    // A log that never had a file open has no older stream to keep and falls back to stderr.
    EXPECT_EQ(stderr, fresh.getStream());
    // A name-less file setting opens nothing and says nothing.
    messages.issued.clear();
    OVLog nameless("logfile(timestamp,truncate)", 1, nullptr);
    EXPECT_TRUE(messages.issued.empty());
    EXPECT_EQ(stderr, nameless.getStream());
    // The time stamp option takes effect even though there is no file to go with it.
    EXPECT_TRUE(nameless.getTimestamp());
}

TEST_F(OVLogTest, SharedDirectoryLinksAndFifosAreRefused)
{
    std::string shared = path("shared");
    ASSERT_EQ(0, mkdir(shared.c_str(), 0777));
    // The mode given to mkdir is reduced by the umask, so chmod sets the world-writable and sticky
    // bits explicitly. They make the directory a shared one in the manner of /tmp.
    ASSERT_EQ(0, chmod(shared.c_str(), 01777));
    std::string target = path("precious");
    writeFile(target, "keep me\n");

    std::string link = shared + "/orvane-engine-user.log";
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    std::string fifo = shared + "/fifo.log";
    // A normal open of a FIFO for writing waits until a reader appears. There is none here, so a
    // log that did not refuse it could hang the test.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    for (const std::string &planted : {link, fifo}) {
        messages.issued.clear();
        // The setting asks for truncation, so following the link would empty the target. The check
        // after the loop shows that its content is untouched.
        OVLog log(("logfile(timestamp,truncate,name(" + planted + "))").c_str(), 1, nullptr);
        ASSERT_EQ(1u, messages.issued.size()) << planted;
        EXPECT_EQ(ovshared_cannot_open_log, messages.issued[0].row);
        EXPECT_EQ(stderr, log.getStream());
    }
    EXPECT_EQ("keep me\n", readFile(target));

    // A new file there is created for this user alone.
    mode_t old = umask(022);
    std::string fresh = shared + "/fresh.log";
    {
        OVLog log(("logfile(" + fresh + ")").c_str(), 1, nullptr);
        OVLog_print(&log, "private\n");
    }
    umask(old);
    struct stat st;
    // lstat looks at the name itself and does not follow a link, so the check for a regular file
    // applies to what was really created in the shared directory.
    ASSERT_EQ(0, lstat(fresh.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 0777u);
    EXPECT_EQ("private\n", readFile(fresh));

    // In the user's own directory a link the user made is followed.
    std::string own = path("own.log");
    ASSERT_EQ(0, symlink(target.c_str(), own.c_str()));
    {
        messages.issued.clear();
        OVLog log(("logfile(" + own + ")").c_str(), 1, nullptr);
        EXPECT_TRUE(messages.issued.empty());
        OVLog_print(&log, "appended\n");
    }
    EXPECT_EQ("keep me\nappended\n", readFile(target));
}

// The row "r+" without truncation writes over the start of the file, so three new bytes leave the
// old newline and give "new\\n". Append mode starts behind the four old bytes, and "w" empties the
// file whatever the truncate argument says.
TEST_F(OVLogTest, LogFileModes)
{
    struct {
        const char *mode;
        int truncate;
        long position;     // where the stream starts
        const char *after; // the file after writing "new"
    } cases[] = {
        {"a", 0, 4, "old\nnew"}, {"a", 1, 0, "new"}, {"r+", 0, 0, "new\n"},
        {"r+", 1, 0, "new"},     {"w", 0, 0, "new"},
    };
    std::string file = path("modes.log");
    for (const auto &c : cases) {
        writeFile(file, "old\n");
        FILE *f = UT_OpenLogFile(file.c_str(), c.mode, c.truncate);
        ASSERT_NE(nullptr, f) << c.mode;
        // C leaves the initial position of an append stream to the implementation, so the test
        // fixes it: it has to be the end of the existing content.
        EXPECT_EQ(c.position, ftell(f)) << c.mode << " " << c.truncate;
        fputs("new", f);
        fclose(f);
        EXPECT_EQ(c.after, readFile(file)) << c.mode << " " << c.truncate;
    }
    // Modes that are unknown or only read are refused with EINVAL before the file is touched. The
    // last row above left "new" in it, which the final check finds unchanged.
    for (const char *bad : {"r", "x", ""}) {
        errno = 0;
        EXPECT_EQ(nullptr, UT_OpenLogFile(file.c_str(), bad, 0)) << bad;
        EXPECT_EQ(EINVAL, errno) << bad;
    }
    EXPECT_EQ(nullptr, UT_OpenLogFile(nullptr, "a", 0));
    EXPECT_EQ(nullptr, UT_OpenLogFile("", "a", 0));
    EXPECT_EQ("new", readFile(file));
}

// Another user's file in a shared directory is neither written nor emptied.
TEST_F(OVLogTest, ForeignFileInASharedDirectoryIsLeftAlone)
{
    // Only a privileged process may give a file away. It also matters that root could open the
    // file in any case, so the refusal has to come from an ownership check and not from the file
    // permissions.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    std::string shared = path("shared");
    ASSERT_EQ(0, mkdir(shared.c_str(), 0777));
    ASSERT_EQ(0, chmod(shared.c_str(), 01777));
    std::string file = shared + "/orvane-engine-root.log";
    writeFile(file, "theirs\n");
    ASSERT_EQ(0, chown(file.c_str(), 65534, 65534));
    errno = 0;
    // Truncation is requested on purpose: the owner has to be checked before the file is emptied,
    // or the content would be lost although the call fails.
    EXPECT_EQ(nullptr, UT_OpenLogFile(file.c_str(), "a", 1));
    EXPECT_EQ(EPERM, errno);
    EXPECT_EQ("theirs\n", readFile(file));
    // The same file outside a shared directory is the user's business.
    std::string own = path("given.log");
    writeFile(own, "theirs\n");
    ASSERT_EQ(0, chown(own.c_str(), 65534, 65534));
    FILE *f = UT_OpenLogFile(own.c_str(), "a", 0);
    ASSERT_NE(nullptr, f);
    fclose(f);
}

TEST_F(OVLogTest, EnabledFlagSettingsAndNullLogs)
{
    std::string file = path("flags.log");
    OVLogSettings source(("logfile(" + file + "),a:3").c_str(), 1, 0);
    OVLog log(source, nullptr);
    // The log works on its own copy of the settings, so clearing the source must not change the
    // level it reports.
    source.clear();
    EXPECT_EQ(3, log.getLevel("a"));
    EXPECT_TRUE(log.isEnabled());
    log.setEnabled(false);
    EXPECT_FALSE(log.isEnabled());
    // An entry printed while the log is disabled is dropped and not kept for later, as the file
    // content below shows.
    OVLog_print(&log, "hidden\n");
    log.setEnabled(true);
    OVLog_print(&log, "shown\n");
    EXPECT_EQ("shown\n", readFile(file));

    // The text sets both parts of a category: the argument "x" in parentheses and the level 4
    // after the colon.
    OVLogSettings more("b(x):4", 1, 0);
    log.addSettings(more);
    EXPECT_EQ(4, OVLog_getLevelSafe(&log, "b"));
    EXPECT_STREQ("x", OVLog_getArgsSafe(&log, "b"));
    // Clearing the settings resets the levels to 0 but leaves the open stream alone, so the next
    // entry still goes to the same file.
    log.clearSettings();
    EXPECT_EQ(0, log.getLevel("a"));
    OVLog_print(&log, "same file\n");
    EXPECT_EQ("shown\nsame file\n", readFile(file));

    // A NULL log is ignored by every entry point.
    OVLog_printIfSafe(nullptr, "a", 0, "x\n");
    OVLog_printSafe(nullptr, "x\n");
    OVLog_printPlain(nullptr, "x\n");
    OVLog_printIfLevel(nullptr, 1, 0, "x\n");
    OVLog_lockSafe(nullptr);
    OVLog_unlockSafe(nullptr);
    EXPECT_EQ(0, OVLog_getLevelSafe(nullptr, "a"));
    EXPECT_EQ(nullptr, OVLog_getArgsSafe(nullptr, "a"));
}

// The built-in settings after substitution: the log file of the component and
// user in the temporary directory, truncated, time-stamped and rotating; the
// support variant's file also names the process and does not rotate.
TEST_F(OVLogTest, BuiltInSettingsAsTheLogAppliesThem)
{
    const char *oldTmp = getenv("TMPDIR");
    // The value is copied because the pointer returned by getenv may no longer be valid after
    // setenv changes the variable.
    std::string savedTmp = oldTmp != nullptr ? oldTmp : "";
    setenv("TMPDIR", dir.c_str(), 1);
    char *user = UT_GetUserName();
    ASSERT_NE(nullptr, user);
    std::string base = dir + "/orvane-engine-" + user;
    UT_FREE(user);
    std::string rotating = base + ".log";
    std::string perProcess = base + "-" + std::to_string(getpid()) + ".log";
    writeFile(rotating, "previous run\n");
    writeFile(perProcess, "previous run\n");

    // The substitution reads TMPDIR, so it has to happen while the variable points to the scratch
    // directory. The variable is restored before the assertions, since a failing one leaves the
    // test at once.
    char *text = UT_DebugSubstitute("engine", OVLOG_BUILTIN_SETTING);
    char *supportText = UT_DebugSubstitute("engine", OVLOG_BUILTIN_SUPPORT_SETTING);
    if (oldTmp != nullptr)
        setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    ASSERT_NE(nullptr, text);
    ASSERT_NE(nullptr, supportText);
    {
        OVLog log(text, 1, nullptr);
        EXPECT_TRUE(messages.issued.empty());
        EXPECT_EQ(2, log.getLevel("init"));
        std::string cm = log.getArgs("cm");
        // The argument of this category is itself a logfile setting. The compared length is 8 for
        // "logfile(", the directory, and 11 for "/orvane-cm-"; what follows is not checked.
        EXPECT_EQ("logfile(" + dir + "/orvane-cm-", cm.substr(0, 8 + dir.size() + 11));
        OVLog_printIf(&log, "init", 2, "init: first\n");
        // With the stamp and the newline an entry takes 22 + 999 + 1 = 1022 bytes, so 200 of them
        // make 204400 bytes. The log passes 131072 once, and the remaining 73 KB do not fill the
        // region behind the start mark a second time.
        std::string line(999, 'x');
        for (int i = 0; i < 200; i++) // about 200 KB: past 128 KB once
            OVLog_printIf(&log, "exec", 1, "%s\n", line.c_str());
    }
    std::string content = readFile(rotating);
    EXPECT_EQ(std::string::npos, content.find("previous run"));
    EXPECT_TRUE(startsWithStamp(content)) << content.substr(0, 40);
    EXPECT_EQ(22u, content.find("init: first\n"));
    // The kept start ends at exactly 32 KB and not at the end of an entry, because 32768 is not
    // reached by whole entries of 1022 bytes.
    EXPECT_EQ(32768u, content.find(start_marker));
    EXPECT_EQ(1, countOf(content, end_of_file));
    EXPECT_EQ(1, countOf(content, end_of_log));
    // The newest entry ends inside the rotating region, before the place where the first pass
    // stopped. That place lies beyond 128 KB because the entry crossing the limit was finished
    // first.
    EXPECT_LT(content.find(end_of_log), content.find(end_of_file));
    EXPECT_GT(content.find(end_of_file), 128u * 1024u);

    {
        OVLog log(supportText, 1, nullptr);
        EXPECT_TRUE(messages.issued.empty());
        for (int i = 0; i < 200; i++)
            OVLog_printIf(&log, "exec", 1, "%0999d\n", i);
    }
    content = readFile(perProcess);
    EXPECT_EQ(std::string::npos, content.find("previous run"));
    // 200 entries of 1022 bytes: none is missing or overwritten, and no mark was added.
    EXPECT_EQ(200u * (22u + 1000u), content.size());
    EXPECT_EQ(std::string::npos, content.find(end_of_log));
    EXPECT_EQ(std::string::npos, content.find(end_of_file));
    UT_FREE(text);
    UT_FREE(supportText);
}

// Two threads writing long lines at once: every line arrives whole, and lines
// bracketed with the log's lock stay together.
TEST_F(OVLogTest, ConcurrentWritersNeverShareALine)
{
    std::string file = path("threads.log");
    // The first thread relies on the print call itself to keep a line whole, while the second
    // prints with the lock already held, so the lock has to nest. It is declared before the log
    // and so outlives it.
    RecursiveLock lock;
    OVLog log(("logfile(timestamp,name(" + file + "))").c_str(), 1, &lock);
    const int count = 300;
    const std::string a(3000, 'A');
    const std::string b(3000, 'B');
    std::thread first([&] {
        for (int i = 0; i < count; i++)
            OVLog_print(&log, "%s\n", a.c_str());
    });
    std::thread second([&] {
        for (int i = 0; i < count; i++) {
            // The three prints form one group. Without the lock held across them, a line of the
            // first thread could land between them.
            OVLog_lockSafe(&log);
            OVLog_print(&log, "begin %d\n", i);
            // Printed without a stamp, so the line in the file equals b exactly and can be
            // recognized by a plain comparison below.
            OVLog_printPlain(&log, "%s\n", b.c_str());
            OVLog_print(&log, "end %d\n", i);
            OVLog_unlockSafe(&log);
        }
    });
    first.join();
    second.join();

    std::istringstream in(readFile(file));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Each round adds one line from the first thread and three from the second, so 300 rounds give
    // 1200 lines.
    ASSERT_EQ((size_t)count * 4, lines.size());
    int as = 0;
    int pairs = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string &line = lines[i];
        // These lines are skipped here because the check of their "begin" line looks at them.
        if (line == b)
            continue;
        ASSERT_TRUE(startsWithStamp(line)) << "line " << i << ": " << line.substr(0, 60);
        std::string body = line.substr(22);
        if (body == a) {
            as++;
        } else if (body.rfind("begin ", 0) == 0) {
            // Ensures that both following lines exist before they are read; a log cut off after
            // "begin" fails here and does not read past the vector.
            ASSERT_LT(i + 2, lines.size());
            EXPECT_EQ(b, lines[i + 1]) << i;
            // The text behind "begin " is the round number, so "begin 7" must be followed two
            // lines later by "end 7".
            EXPECT_EQ("end " + body.substr(6), lines[i + 2].substr(22)) << i;
            pairs++;
        } else {
            ASSERT_EQ(0u, body.rfind("end ", 0))
                << "mixed line " << i << ": " << line.substr(0, 60);
        }
    }
    EXPECT_EQ(count, as);
    // 300 single lines and 300 groups of three account for all 1200 lines, so no line is left over
    // outside these two patterns.
    EXPECT_EQ(count, pairs);
}

} // namespace
