// The utility library's log set-up: substitutions of log-setting texts, the
// installed log and its version lines, the log made from ORVANE_DEBUG, and
// UT_logf (also from two threads at once), and log entries that share their
// stream with console messages.
//
// A log, once installed, stays for the life of the process, so every case that
// installs one runs in a child process of its own.

#include <gtest/gtest.h>

#include <ctype.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "ov_test_support.h"
#include "ovlock.h"
#include "ovlog.h"
#include "ut_cmsg.h"
#include "ut_debug.h"
#include "ut_io.h"
#include "ut_memory.h"
#include "ut_socket.h"

using ovtest::expectEqual;
using ovtest::inChild;
using ovtest::readFile;
using ovtest::RecursiveLock;
using ovtest::take;

namespace {

// Marks a file that was never made, so that it does not pass for an empty one.
const char MISSING[] = "<missing>";

// A fresh, empty folder for one case's files.
std::string scratchDir(const char *name)
{
    std::string dir = std::string(OV_TEST_BINARY_DIR) + "/debug-" + name;
    std::string command = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    if (system(command.c_str()) != 0)
        ADD_FAILURE() << "cannot make " << dir;
    return dir;
}

std::mutex ioMutex;
int lockIo()
{
    ioMutex.lock();
    return 0;
}
int unlockIo()
{
    ioMutex.unlock();
    return 0;
}

const char VERSION_LINE[] = "version: utils: 7.0.1 ORVANE701-20070607-0130 default\n";
const char SOURCE_LINES[] = "version: utils: $RCSfile: ov_version,v $ $Revision: 1.22.2.7 $\n"
                            "version: utils: $RCSfile: ov_util,v $ $Revision: 1.202.2.6 $\n";

} // namespace

TEST(DebugSubstitute, ReplacesTheKnownSubstitutions)
{
    std::string dir = scratchDir("tmp");
    setenv("TMPDIR", dir.c_str(), 1);
    const struct passwd *entry = getpwuid(getuid());
    // Without a user name "%u" stays as it is.
    std::string user = entry != nullptr ? entry->pw_name : "%u";
    std::string pid = std::to_string(getpid());
    struct Case {
        const char *text;
        std::string expected;
    } cases[] = {
        {"%t%c-%u.log", dir + "/consn-" + user + ".log"},
        {"logfile(%torvane-%p.log)", "logfile(" + dir + "/orvane-" + pid + ".log)"},
        {"100%% %x %", "100% %x %"},
        {"%%c", "%c"},
        {"%", "%"},
        {"", ""},
        {"plain", "plain"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, take(UT_DebugSubstitute("consn", c.text))) << c.text;
    EXPECT_EQ(nullptr, UT_DebugSubstitute("consn", nullptr));

    // Trailing separators of the temporary directory are not doubled.
    setenv("TMPDIR", (dir + "//").c_str(), 1);
    EXPECT_EQ(dir + "/x", take(UT_DebugSubstitute("c", "%tx")));
    unsetenv("TMPDIR");
}

TEST(DebugSubstitute, NullComponentCountsFromTheProcessId)
{
    std::string pid = std::to_string(getpid());
    std::string first = take(UT_DebugSubstitute(nullptr, "%c"));
    ASSERT_EQ(pid + ".", first.substr(0, pid.size() + 1));
    int n = atoi(first.c_str() + pid.size() + 1);
    EXPECT_GE(n, 1);
    EXPECT_EQ(pid + "." + std::to_string(n + 1), take(UT_DebugSubstitute(nullptr, "%c")));
    // The counter moves even when the text does not use the component.
    EXPECT_EQ("x", take(UT_DebugSubstitute(nullptr, "x")));
    EXPECT_EQ(pid + "." + std::to_string(n + 3), take(UT_DebugSubstitute(nullptr, "%c")));
}

TEST(Logf, WithoutALogGoesToStandardOutput)
{
    testing::internal::CaptureStdout();
    UT_logf("plain %d %s\n", 42, "text");
    EXPECT_EQ("plain 42 text\n", testing::internal::GetCapturedStdout());
}

using DebugLogDeathTest = ::testing::Test;

TEST_F(DebugLogDeathTest, VersionLinesOnceAndByLevel)
{
    std::string dir = scratchDir("version");
    inChild([dir] {
        std::string failures;
        std::string one = dir + "/one.log", two = dir + "/two.log";
        OVLog first(("version:2,logfile(" + one + ")").c_str(), 1, nullptr);
        UT_SetDebugLog(&first);
        expectEqual(failures, "level 2", std::string(VERSION_LINE) + SOURCE_LINES,
                    readFile(one, MISSING));
        OVLog second(("version:2,logfile(" + two + ")").c_str(), 1, nullptr);
        UT_SetDebugLog(&second);
        expectEqual(failures, "second log", "", readFile(two, MISSING));
        return failures;
    });
    inChild([dir] {
        std::string failures;
        std::string path = dir + "/level1.log";
        OVLog log(("version,logfile(" + path + ")").c_str(), 1, nullptr);
        UT_SetDebugLog(&log);
        expectEqual(failures, "level 1", VERSION_LINE, readFile(path, MISSING));
        return failures;
    });
    inChild([dir] {
        std::string failures;
        std::string path = dir + "/off.log", later = dir + "/later.log";
        OVLog off(("logfile(" + path + ")").c_str(), 1, nullptr);
        UT_SetDebugLog(&off);
        expectEqual(failures, "version off", "", readFile(path, MISSING));
        // Not written yet, so a later log that wants them gets them.
        OVLog on(("version:-1,logfile(" + later + ")").c_str(), 1, nullptr);
        UT_SetDebugLog(&on);
        expectEqual(failures, "level -1", std::string(VERSION_LINE) + SOURCE_LINES,
                    readFile(later, MISSING));
        return failures;
    });
}

TEST_F(DebugLogDeathTest, CreateDebugLogFromTheEnvironment)
{
    std::string dir = scratchDir("create");
    inChild([dir] {
        std::string failures;
        setenv("ORVANE_DEBUG", ("logfile(" + dir + "/%c.log)").c_str(), 1);
        OVLog *log = UT_CreateDebugLog();
        if (log == nullptr)
            return std::string("no log\n");
        if (UT_CreateDebugLog() != log)
            failures += "second call made another log\n";
        UT_logf("entry %d\n", 1);
        UT_logf("%s\n", "two");
        expectEqual(failures, "log file", "dumper: entry 1\ndumper: two\n",
                    readFile(dir + "/consn.log", MISSING));
        return failures;
    });
    inChild([] {
        std::string failures;
        unsetenv("ORVANE_DEBUG");
        OVLog *log = UT_CreateDebugLog();
        if (log == nullptr || log->getStream() != stderr)
            failures += "without ORVANE_DEBUG the log must write to standard error\n";
        if (log != nullptr && log->getLevel("anything") != 0)
            failures += "without ORVANE_DEBUG the log has no entries\n";
        return failures;
    });
    inChild([] {
        // An installed log is returned as it is, ORVANE_DEBUG or not.
        setenv("ORVANE_DEBUG", "logfile(/nonexistent-dir/x.log)", 1);
        static OVLog mine(static_cast<const char *>(nullptr), 1, nullptr);
        UT_SetDebugLog(&mine);
        return std::string(UT_CreateDebugLog() == &mine ? "" : "another log was made\n");
    });
}

TEST_F(DebugLogDeathTest, LogfLinesOfTwoThreadsNeverInterleave)
{
    std::string dir = scratchDir("threads");
    inChild([dir] {
        std::string failures;
        UT_io_initialize(lockIo, unlockIo);
        std::string path = dir + "/threads.log";
        RecursiveLock lock;
        OVLog log(("logfile(" + path + ")").c_str(), 1, &lock);
        UT_SetDebugLog(&log);
        const int LINES = 150;
        auto writer = [](char mark, size_t width) {
            std::string body(width, mark);
            for (int i = 0; i < LINES; ++i)
                UT_logf("%s%<utf8:s> %d\n", body.c_str(), body.c_str(), i);
        };
        std::thread a(writer, 'a', 1800), b(writer, 'b', 900);
        a.join();
        b.join();
        fflush(log.getStream());

        std::string text = readFile(path, MISSING);
        int lines = 0;
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                return failures + "unterminated last line\n";
            std::string line = text.substr(start, end - start);
            const std::string prefix = "dumper: ";
            char mark = line.size() > prefix.size() ? line[prefix.size()] : '?';
            size_t width = mark == 'a' ? 1800 : 900;
            if (line.compare(0, prefix.size(), prefix) != 0 || (mark != 'a' && mark != 'b') ||
                line.compare(prefix.size(), 2 * width, std::string(2 * width, mark)) != 0)
                return failures + "line " + std::to_string(lines) +
                       " mixed: " + line.substr(0, 60) + "\n";
            start = end + 1;
            ++lines;
        }
        if (lines != 2 * LINES)
            failures += "expected " + std::to_string(2 * LINES) + " lines, got " +
                        std::to_string(lines) + "\n";
        return failures;
    });
}

namespace {

const int kMessageTypes[] = {UT_CMSG_PARAM_INT32};
const UT_Cmsg kMessageRow = {UT_CMSG_CAT_SYSTEM, "interleave", UT_CMSG_SEV_ERROR, "message %d\n", 1,
                             kMessageTypes};

} // namespace

// Log entries written in parts used to be split by console messages that another
// thread wrote to the same stream between the parts: UT_logf's "dumper: " and
// its text, a time stamp and its entry, a hex-trace row's head and its bytes.
// Each now leaves in one write under the I/O lock; here the log writes to
// standard error (no log file), as it does before one is set up.
TEST_F(DebugLogDeathTest, LogEntriesAndConsoleMessagesOnOneStreamStayWhole)
{
    inChild([] {
        std::string failures;
        UT_io_initialize(lockIo, unlockIo);
        ovtest::StderrRedirect err;
        RecursiveLock lock;
        OVLog log("logfile(timestamp,nofile),socket:6", 1, &lock);
        UT_SetDebugLog(&log);
        UT_SocketStartup();
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
            return std::string("no socket pair");
        const int kRounds = 3000;
        std::thread logger([&] {
            char sink[64];
            for (int i = 0; i < kRounds; ++i) {
                UT_logf("entry %d\n", i);
                OVLog_print(&log, "stamped %d\n", i);
                UT_SocketSend(pair[0], "0123456789", 10, 5);
                while (recv(pair[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {
                }
            }
        });
        std::thread issuer([&] {
            for (int i = 0; i < kRounds; ++i)
                UT_Error(&kMessageRow, 0, i);
        });
        logger.join();
        issuer.join();
        std::string text = err.text();
        err.restore();

        // Which kind of entry a line is, -1 for none: the four kinds, whole.
        auto kindOf = [](const std::string &line) {
            auto digitsAfter = [&](size_t at) {
                return at < line.size() &&
                       line.find_first_not_of("0123456789", at) == std::string::npos;
            };
            if (line.compare(0, 22, "Orvane Error: message ") == 0 && digitsAfter(22))
                return 3;
            // "[YYYY-MM-DDThh:mm:ss] " and the entry.
            const std::string shape = "[####-##-##T##:##:##] ";
            if (line.size() < shape.size())
                return -1;
            for (size_t i = 0; i < shape.size(); ++i)
                if (shape[i] == '#' ? !isdigit(static_cast<unsigned char>(line[i]))
                                    : line[i] != shape[i])
                    return -1;
            const std::string rest = line.substr(shape.size());
            if (rest.compare(0, 14, "dumper: entry ") == 0 && digitsAfter(shape.size() + 14))
                return 0;
            if (rest.compare(0, 8, "stamped ") == 0 && digitsAfter(shape.size() + 8))
                return 1;
            if (rest == "socket: > 0000: 30 31 32 33 34 35 36 37   01234567" ||
                rest == "socket: > 0x08: 38 39" + std::string(21, ' ') + "89")
                return 2;
            return -1;
        };
        int counts[4] = {0, 0, 0, 0};
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            int kind = kindOf(line);
            if (kind >= 0)
                counts[kind]++;
            else if (failures.size() < 400)
                failures += "split line: " + line + "\n";
        }
        expectEqual(failures, "UT_logf entries", std::to_string(kRounds),
                    std::to_string(counts[0]));
        expectEqual(failures, "time-stamped entries", std::to_string(kRounds),
                    std::to_string(counts[1]));
        expectEqual(failures, "hex-trace rows", std::to_string(2 * kRounds),
                    std::to_string(counts[2]));
        expectEqual(failures, "console messages", std::to_string(kRounds),
                    std::to_string(counts[3]));
        return failures;
    });
}
