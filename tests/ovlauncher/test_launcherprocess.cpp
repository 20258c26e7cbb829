// The launcher's direct process runner: arguments arrive as given (a Python
// child reports them), exit codes come back, failures throw.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcherprocess.h"
#include "ovexception.h"
#include "ov_test_support.h"

namespace {

// Runs real child processes through runProcess and checks what comes back to the caller. The first
// test has a Python script write its arguments to a file and exit with 6; the second covers a
// child not waited for, one ended by a signal, and programs that cannot be started.
TEST(RunProcess, ArgumentsArriveAsGivenAndTheExitCodeComesBack)
{
    ovtest::ScratchDir dir;
    std::string script = dir / "echo.py";
    std::string out = dir / "out.txt";
    ovtest::writeFile(script, "import sys\n"
                              "open(sys.argv[1], 'w').write('\\n'.join(sys.argv[2:]))\n"
                              "sys.exit(6)\n");
    const char *args[] = {script.c_str(),  out.c_str(), "with blank",
                          "has \"quote\"", "",          "back\\slash\\"};
    EXPECT_EQ(6, runProcess("python3", args, 6, true));
    EXPECT_EQ("with blank\nhas \"quote\"\n\nback\\slash\\", ovtest::readFile(out));
}

TEST(RunProcess, WithoutWaitingAndFailures)
{
    const char *args[] = {"-c", "exit 3"};
    // Without waiting the result is 0, even though this shell exits with 3.
    EXPECT_EQ(0, runProcess("/bin/sh", args, 2, false));
    const char *signal[] = {"-c", "kill -TERM $$"};
    // Death by signal is reported the shell's way, 128 plus the signal number: SIGTERM is 15, so
    // 143.
    EXPECT_EQ(128 + 15, runProcess("/bin/sh", signal, 2, true));
    for (const char *program : {"/nonexistent/ov-program", static_cast<const char *>(nullptr)}) {
        try {
            runProcess(program, nullptr, 0, true);
            ADD_FAILURE() << "no exception";
        } catch (const OVException &e) {
            EXPECT_STREQ("failed to start process", e.getMessage());
        }
    }
}

} // namespace
