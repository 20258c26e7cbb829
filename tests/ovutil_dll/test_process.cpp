// Child processes started from argument vectors: what the child receives
// (judged by a Python child reporting its own view), exit statuses, deaths by
// signal, waiting more than once, and start failures.

#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "ovlog.h"
#include "ov_test_support.h"
#include "ut_debug.h"
#include "ut_io.h"
#include "ut_memory.h"
#include "ut_process.h"

using ovtest::hex;
using ovtest::ScratchDir;

namespace {

// The child writes one "key=hex" line per fact: each argument, its working
// directory, one environment variable, and its ignored and blocked signals.
const char *const kReporter = R"(import os, sys
out = sys.argv[1]
with open(out, 'w') as f:
    for a in sys.argv[2:]:
        f.write('arg=' + os.fsencode(a).hex() + '\n')
    f.write('cwd=' + os.fsencode(os.getcwd()).hex() + '\n')
    v = os.environb.get(b'OV_CHILD_VAR')
    f.write('env=' + ('-' if v is None else v.hex()) + '\n')
    for line in open('/proc/self/status'):
        k, _, v = line.partition(':')
        if k in ('SigIgn', 'SigBlk'):
            f.write(k + '=' + v.strip() + '\n')
)";

// The arguments stay in hex so that newlines and bytes that are not UTF-8 cannot upset the line
// format. Among the facts, cwd and env are hex as well, with "-" for a missing variable, and the
// signal entries are the masks as /proc prints them.
struct Report {
    std::vector<std::string> args; // hex
    std::map<std::string, std::string> facts;
};

// Splits each line at its first '='. An empty argument arrives as "arg=" and is kept as an empty
// text, so argument counts stay exact; lines without '=' are skipped.
Report parseReport(const std::string &text)
{
    Report report;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        // A last line without a newline is still taken: find returns npos, substr then runs to the
        // end of the text, and this ends the loop.
        at = end == std::string::npos ? text.size() : end + 1;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        if (key == "arg")
            report.args.push_back(line.substr(eq + 1));
        else
            report.facts[key] = line.substr(eq + 1);
    }
    return report;
}

class ProcessTest : public ::testing::Test {
protected:
    // The reporter script is written anew into each test's own scratch directory, so tests share
    // neither script nor report.
    void SetUp() override { ovtest::writeFile(script(), kReporter); }

    std::string script() const { return dir / "reporter.py"; }
    std::string output() const { return dir / "report.txt"; }

    // Runs the reporter with the arguments and returns what it saw.
    Report runReporter(const std::vector<std::string> &args, const char *cwd = nullptr)
    {
        std::vector<std::string> all = {"python3", script(), output()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<const char *> argv;
        // The pointers refer into the strings of all, which therefore must not change or go away
        // until the child has been started.
        for (const std::string &a : all)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        // No exit status can be -99, so the check for 0 below shows that the call really stored a
        // code.
        int code = -99;
        EXPECT_EQ(1, UT_SpawnWait(argv.data(), cwd, &code));
        EXPECT_EQ(0, code);
        // Reading is in order here because UT_SpawnWait returns after the child has ended, when
        // the report is complete.
        return parseReport(ovtest::readFile(output()));
    }

    ScratchDir dir;
};

// Starts the script in the current directory and does not wait. On success the caller has to wait
// for the child or detach it.
int spawnShell(const char *script, UT_Process *process)
{
    const char *argv[] = {"/bin/sh", "-c", script, nullptr};
    return UT_Spawn(argv, nullptr, process);
}

TEST_F(ProcessTest, ArgumentsArriveByteExact)
{
    // Texts that suffer when a vector is joined into a command line or passed through a shell:
    // blanks, an empty argument, quotes, backslashes before a quote or at the end, wildcards and
    // shell operators. The last one ends in a byte that is not valid UTF-8.
    const std::vector<std::string> args = {
        "plain",
        "with blank",
        "",
        "\"quoted\"",
        "say \"hi\" there",
        "back\\slash",
        "trailing\\",
        "\\\"both\\\\\"",
        "tab\tand\nnewline",
        "*.txt",
        "$HOME;echo no-shell|x>y",
        "'single'",
        "\xc3\xa9t\xc3\xa9 \xff",
    };
    Report report = runReporter(args);
    // Has to stop the test on a mismatch, since the loop below indexes the report by the number of
    // arguments sent.
    ASSERT_EQ(args.size(), report.args.size());
    for (size_t i = 0; i < args.size(); i++)
        EXPECT_EQ(hex(args[i]), report.args[i]) << "argument " << i;
}

TEST_F(ProcessTest, ChildSeesEnvironmentAndDirectory)
{
    {
        ovtest::EnvGuard var("OV_CHILD_VAR", "value with = and spaces");
        Report report = runReporter({}, dir.path().c_str());
        EXPECT_EQ(hex("value with = and spaces"), report.facts["env"]);
        // The child reports its resolved directory, so this comparison needs a scratch path free
        // of symbolic links.
        EXPECT_EQ(hex(dir.path()), report.facts["cwd"]);
    }
    // The first guard has ended with its block, so this one starts from the original state. A null
    // value removes the variable, which the reporter shows as "-"; an empty value would give an
    // empty text.
    ovtest::EnvGuard unset("OV_CHILD_VAR", nullptr);
    Report report = runReporter({});
    EXPECT_EQ("-", report.facts["env"]);
    EXPECT_EQ(hex(std::filesystem::current_path().string()), report.facts["cwd"]);
}

TEST_F(ProcessTest, ChildStartsWithDefaultSignalsEvenWhenParentIgnoresThem)
{
    struct sigaction ignore {
    }, oldInt{}, oldTerm{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGTERM, &ignore, &oldTerm);
    sigset_t block, oldMask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    // Ignored signals and the blocked mask both survive exec, so without a reset during the start
    // the child would inherit all three settings.
    pthread_sigmask(SIG_BLOCK, &block, &oldMask);

    Report report = runReporter({});

    // Put back before the report is examined: stoull throws when a fact is missing, and the
    // settings would then stay for later tests.
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);

    unsigned long long ignored = std::stoull(report.facts["SigIgn"], nullptr, 16);
    unsigned long long blocked = std::stoull(report.facts["SigBlk"], nullptr, 16);
    // Signal n is bit n-1 of the mask: SIGINT, number 2, is 0x2 and SIGTERM, number 15, is 0x4000.
    // Single bits are tested because Python ignores some signals, such as SIGPIPE, on its own
    // account.
    EXPECT_EQ(0u, ignored & (1ull << (SIGINT - 1))) << "SIGINT ignored in the child";
    EXPECT_EQ(0u, ignored & (1ull << (SIGTERM - 1))) << "SIGTERM ignored in the child";
    EXPECT_EQ(0u, blocked & (1ull << (SIGUSR1 - 1))) << "SIGUSR1 blocked in the child";
}

TEST(Process, ExitStatusesAndDeathsBySignal)
{
    // An exit status is passed on as it is, up to 255. A death by signal is reported as 128 plus
    // the number, as shells do: SIGTERM gives 143, SIGKILL 137 and SIGSEGV 139.
    struct Case {
        const char *script;
        int code;
    } cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"exit 255", 255},
        {"kill -TERM $$", 128 + SIGTERM},
        {"kill -KILL $$", 128 + SIGKILL},
        {"kill -SEGV $$", 128 + SIGSEGV},
    };
    for (const Case &c : cases) {
        const char *argv[] = {"/bin/sh", "-c", c.script, nullptr};
        int code = -99;
        EXPECT_EQ(1, UT_SpawnWait(argv, nullptr, &code)) << c.script;
        EXPECT_EQ(c.code, code) << c.script;
    }
}

TEST(Process, EndedProcessCanBeAskedAgain)
{
    UT_Process child;
    ASSERT_EQ(1, spawnShell("exit 7", &child));
    EXPECT_GT(child.pid, 0);
    UT_Process *ended = nullptr;
    int code = -1;
    ASSERT_EQ(1, UT_Wait(&child, 1, &ended, &code));
    EXPECT_EQ(&child, ended);
    EXPECT_EQ(7, code);

    // The system hands out an exit status once, so the later answers have to come from the
    // UT_Process record. Resetting code before each call shows that the 7 was stored again.
    code = -1;
    EXPECT_EQ(1, UT_CheckExit(&child, &code));
    EXPECT_EQ(7, code);
    code = -1;
    // The pointer to the ended child may be null, and so may the code in the call below.
    EXPECT_EQ(1, UT_Wait(&child, 1, nullptr, &code));
    EXPECT_EQ(7, code);
    EXPECT_EQ(1, UT_CheckExit(&child, nullptr));
}

TEST(Process, CheckExitOfRunningChildAndWaitForOneOfSeveral)
{
    ScratchDir dir;
    std::string flag = dir / "go";
    // This child runs until the flag file appears, so the test decides when it ends and does not
    // depend on timing.
    std::string waiter = "while [ ! -e '" + flag + "' ]; do sleep 0.02; done; exit 4";

    UT_Process children[2];
    ASSERT_EQ(1, spawnShell(waiter.c_str(), &children[0]));
    ASSERT_EQ(1, spawnShell("exit 5", &children[1]));

    int code = -77;
    EXPECT_EQ(0, UT_CheckExit(&children[0], &code));
    EXPECT_EQ(-77, code) << "the code of a running child is left untouched";

    UT_Process *ended = nullptr;
    // The first child cannot end yet, so the wait has to notice the second although it is not
    // first in the array. The result points at the caller's own element.
    ASSERT_EQ(1, UT_Wait(children, 2, &ended, &code));
    EXPECT_EQ(&children[1], ended);
    EXPECT_EQ(5, code);
    EXPECT_EQ(0, UT_CheckExit(&children[0], &code));

    // Creating the file releases the first child, which then exits with 4.
    ovtest::writeFile(flag, "");
    ASSERT_EQ(1, UT_Wait(&children[0], 1, &ended, &code));
    EXPECT_EQ(&children[0], ended);
    EXPECT_EQ(4, code);
}

// Whether pid is still a process of ours that nobody has reaped: running, or
// a zombie.
bool unreaped(int pid)
{
    siginfo_t info;
    memset(&info, 0, sizeof info);
    // WNOWAIT leaves the child waitable, so this probe does not reap it itself, and WNOHANG makes
    // the call succeed at once for a child still running. It fails as soon as the child has been
    // reaped or was not ours.
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

TEST(Process, DetachedChildIsCollectedInTheBackground)
{
    ScratchDir dir;
    std::string flag = dir / "go";
    std::string waiter = "while [ ! -e '" + flag + "' ]; do sleep 0.02; done; exit 4";
    UT_Process child;
    ASSERT_EQ(1, spawnShell(waiter.c_str(), &child));
    // Kept apart because the record counts as reaped after detaching, while the test goes on
    // watching the process itself.
    int pid = child.pid;
    ASSERT_EQ(1, UT_DetachProcess(&child));
    EXPECT_EQ(1, child.reaped);
    // The child was still running when it was detached, so no exit status is known and the record
    // holds -1.
    EXPECT_EQ(-1, child.status);
    EXPECT_EQ(1, UT_CheckExit(&child, nullptr)) << "a detached record is not waited for again";

    EXPECT_TRUE(unreaped(pid)) << "the child is still running";
    ovtest::writeFile(flag, "");
    // Once the child has ended the collecting thread reaps it: no zombie stays.
    while (unreaped(pid))
        usleep(10000);

    // A child that has ended already is reaped at once, with its status.
    UT_Process ended;
    ASSERT_EQ(1, spawnShell("exit 6", &ended));
    // When this loop ends the child is known to have finished, so detaching deals with an ended
    // child and the record shows 6 instead of -1.
    while (UT_CheckExit(&ended, nullptr) == 0)
        usleep(10000);
    EXPECT_EQ(1, UT_DetachProcess(&ended));
    EXPECT_EQ(6, ended.status);

    // A record that names no process is refused, as is a null record.
    UT_Process none = {0, 0, -1};
    EXPECT_EQ(0, UT_DetachProcess(&none));
    EXPECT_EQ(0, UT_DetachProcess(nullptr));
}

TEST(Process, StartFailures)
{
    const char *missing[] = {"/nonexistent/ov-no-such-program", nullptr};
    UT_Process process;
    // A program that cannot be executed makes the start itself fail; it does not come back as a
    // started child with an error status.
    EXPECT_EQ(0, UT_Spawn(missing, nullptr, &process));
    int code = -5;
    EXPECT_EQ(0, UT_SpawnWait(missing, nullptr, &code));
    // After a failed start the caller's code keeps its earlier value.
    EXPECT_EQ(-5, code);

    const char *bare[] = {"ov-no-such-program-on-path", nullptr};
    EXPECT_EQ(0, UT_Spawn(bare, nullptr, nullptr));

    const char *empty[] = {nullptr};
    EXPECT_EQ(0, UT_Spawn(empty, nullptr, nullptr));
    EXPECT_EQ(0, UT_Spawn(nullptr, nullptr, nullptr));

    const char *sh[] = {"/bin/sh", "-c", "exit 0", nullptr};
    // The program exists, but a working directory that cannot be entered is a failed start too.
    EXPECT_EQ(0, UT_SpawnWait(sh, "/nonexistent/ov-dir", &code));
    EXPECT_EQ(0, UT_Wait(nullptr, 1, nullptr, nullptr));
}

TEST(Process, BareNameIsSearchedAlongPathNeverInCurrentDirectory)
{
    ScratchDir here, bin;
    // Two programs with the same name and different exit codes: 21 tells that the copy in the
    // current directory ran, 22 the one from PATH.
    ovtest::writeFile(here / "ovprog", "#!/bin/sh\nexit 21\n", 0755);
    ovtest::writeFile(bin / "ovprog", "#!/bin/sh\nexit 22\n", 0755);
    ovtest::CwdGuard cwd(here.path());
    const char *argv[] = {"ovprog", nullptr};
    int code = -1;
    {
        ovtest::EnvGuard path("PATH", (bin.path() + ":/usr/bin:/bin").c_str());
        ASSERT_EQ(1, UT_SpawnWait(argv, nullptr, &code));
        EXPECT_EQ(22, code);
    }
    {
        ovtest::EnvGuard path("PATH", "/usr/bin:/bin");
        // The current directory still holds an ovprog, but no PATH element leads to it, so the
        // start has to fail.
        EXPECT_EQ(0, UT_SpawnWait(argv, nullptr, &code));
    }
    // An empty element names the current directory, as execvp takes it.
    ovtest::EnvGuard path("PATH", "/usr/bin::/bin");
    ASSERT_EQ(1, UT_SpawnWait(argv, nullptr, &code));
    EXPECT_EQ(21, code);
}

// With a working directory for the child, a relative program (a name holding
// '/', or a bare name found through a relative or empty PATH element) is the
// one the caller's directory names, not one the child's directory happens to
// hold; the child itself runs in its directory.
TEST(Process, ProgramIsFoundFromTheCallersDirectoryNotTheChilds)
{
    ScratchDir here, there;
    for (const ScratchDir *d : {&here, &there}) {
        // The exit code tells which of four copies ran: 31 and 32 come from bin/ovprog in here and
        // there, 41 and 42 from ovprog directly in them.
        int mine = d == &here ? 1 : 2;
        std::filesystem::create_directory(*d / "bin");
        // Each copy also writes its working directory to the file named by its first argument, so
        // one run shows both where the program was found and where it ran.
        const std::string body = "#!/bin/sh\npwd > \"$1\"\nexit ";
        ovtest::writeFile(*d / "bin/ovprog", body + std::to_string(30 + mine) + "\n", 0755);
        ovtest::writeFile(*d / "ovprog", body + std::to_string(40 + mine) + "\n", 0755);
    }
    ovtest::CwdGuard cwd(here.path());
    const std::string where = here / "cwd.txt";
    // The codes expected all end in 1, the caller's copies. If the search were made after changing
    // to the child's directory, they would be 32, 32 and 42.
    const struct {
        const char *what;
        const char *program;
        const char *path;
        int code;
    } cases[] = {
        {"relative path", "bin/ovprog", "/usr/bin:/bin", 31},
        {"relative PATH element", "ovprog", "bin:/usr/bin:/bin", 31},
        {"empty PATH element", "ovprog", "/usr/bin::/bin", 41},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ovtest::EnvGuard path("PATH", c.path);
        const char *argv[] = {c.program, where.c_str(), nullptr};
        int code = -1;
        ASSERT_EQ(1, UT_SpawnWait(argv, there.path().c_str(), &code));
        EXPECT_EQ(c.code, code);
        EXPECT_EQ(there.path() + "\n", ovtest::readFile(where));
    }
    // Both directories hold an ovprog, but this PATH has no relative or empty element, so neither
    // may be found.
    ovtest::EnvGuard path("PATH", "/usr/bin:/bin");
    const char *missing[] = {"ovprog", where.c_str(), nullptr};
    EXPECT_EQ(0, UT_Spawn(missing, there.path().c_str(), nullptr));
}

TEST(Process, ShellExecuteStartsTheVectorForTheDefaultVerbsOnly)
{
    const char *argv[] = {"/bin/sh", "-c", "exit 9", nullptr};
    int code = -1;
    EXPECT_EQ(1, UT_BrokenExecuteWait(argv, nullptr, nullptr, 1, &code));
    EXPECT_EQ(9, code);
    code = -1;
    // The verb is accepted in capitals, and a null verb above counts as the default; "print" below
    // starts nothing.
    EXPECT_EQ(1, UT_BrokenExecuteWait(argv, nullptr, "OPEN", 1, &code));
    EXPECT_EQ(9, code);
    UT_Process process;
    EXPECT_EQ(0, UT_BrokenExecute(argv, nullptr, "print", 1, &process));
}

// The "exec" lines show the arguments and the command-line text with the
// original platform's quoting (kept for the log only: the child gets the
// vector), and a failed start is logged under "error".
TEST(Process, ExecLogShowsArgumentsAndQuotedCommandLine)
{
    ScratchDir dir;
    std::string logPath = dir / "exec.log";
    // Installed for the rest of this process; the log cannot be removed again.
    OVLog *log = new OVLog(("logfile(" + logPath + "),exec,error").c_str(), 1, nullptr);
    UT_SetDebugLog(log);

    // The last three arguments exercise the quoting rules: inner quotes, a backslash at the end,
    // and a backslash in the middle.
    const char *argv[] = {"/bin/sh", "-c", "exit 0", "say \"hi\"", "end\\", "mid\\dle", nullptr};
    UT_Process child;
    ASSERT_EQ(1, UT_Spawn(argv, nullptr, &child));
    ASSERT_EQ(1, UT_Wait(&child, 1, nullptr, nullptr));
    const char *missing[] = {"/nonexistent/ov-prog", "x", nullptr};
    EXPECT_EQ(0, UT_Spawn(missing, nullptr, nullptr));
    // The file is read through a separate stream below, so lines still buffered in the log's
    // stream would be missed without this.
    fflush(log->getStream());

    // Each argument is put in quotes. An inner quote becomes three, so say "hi" ends in four with
    // the closing one; a backslash before the closing quote is doubled, while the one inside
    // mid\\dle stays single. The whole text has 56 characters, the length expected in the first
    // log line.
    const std::string quoted =
        "\"/bin/sh\" \"-c\" \"exit 0\" \"say \"\"\"hi\"\"\"\" \"end\\\\\" \"mid\\dle\"";
    char pid[64];
    // The handle is shown as the library's printf engine prints a pointer.
    UT_snprintf(pid, sizeof pid, "%p", reinterpret_cast<void *>(static_cast<intptr_t>(child.pid)));
    // The CreateProcess line appears twice: first without a result, then with the handle after the
    // start. The block is searched for as one piece, so the lines must follow each other without a
    // gap.
    std::string expected = "exec: command line length: " + std::to_string(quoted.size()) +
                           " (MAX_PATH 260)\n"
                           "exec: initial args for CreateProcess:\n"
                           "exec: 0: /bin/sh\n"
                           "exec: 1: -c\n"
                           "exec: 2: exit 0\n"
                           "exec: 3: say \"hi\"\n"
                           "exec: 4: end\\\n"
                           "exec: 5: mid\\dle\n"
                           "exec: CreateProcess(/bin/sh, " +
                           quoted +
                           ")\n"
                           "exec: CreateProcess(/bin/sh, " +
                           quoted + "): " + pid + "\n";
    std::string text = ovtest::readFile(logPath);
    EXPECT_NE(std::string::npos, text.find(expected)) << text;
    // The program shows up twice here, once as the name to start and once as the first word of the
    // quoted command line.
    EXPECT_NE(
        std::string::npos,
        text.find("error: CreateProcess(/nonexistent/ov-prog, \"/nonexistent/ov-prog\" \"x\") "
                  "failed: No such file or directory\n"))
        << text;
}

TEST(Process, ProgramDirectoryAndProcessId)
{
    char *home = UT_FindExeHome();
    ASSERT_NE(nullptr, home);
    // The result is compared with the resolved build directory, since the configured path may run
    // through symbolic links. The returned text belongs to the caller.
    EXPECT_EQ(std::filesystem::canonical(OV_TEST_BINARY_DIR).string(), home);
    UT_FREE(home);
    EXPECT_EQ(static_cast<int>(getpid()), UT_GetProcessID());
}

} // namespace
