// The console as a terminal: the control sequences reach the terminal that
// standard output (else standard error) is, and nothing is written without one.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "ov_test_support.h"
#include "ut_console.h"

namespace {

// A pseudo-terminal without output processing, so the bytes read from its
// master side are the bytes written to it.
class Terminal {
public:
    Terminal()
    {
        EXPECT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
        struct termios attributes;
        tcgetattr(slave, &attributes);
        attributes.c_oflag &= ~OPOST;
        attributes.c_lflag &= ~ECHO;
        tcsetattr(slave, TCSANOW, &attributes);
    }
    ~Terminal()
    {
        close(master);
        close(slave);
    }

    // Everything written so far.
    std::string drain()
    {
        std::string out;
        struct pollfd fd = {master, POLLIN, 0};
        while (poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0) {
            char buffer[256];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }

    int master = -1;
    int slave = -1;
};

// Points a standard descriptor somewhere else for a scope.
class Pointed {
public:
    Pointed(int fd, int target) : keeper(fd) { dup2(target, fd); }
    void restore() { keeper.restore(); }

private:
    ovtest::DescriptorKeeper keeper;
};

} // namespace

TEST(Console, SequencesGoToTheTerminalOnStandardOutput)
{
    Terminal terminal;
    std::string got;
    {
        Pointed out(STDOUT_FILENO, terminal.slave);
        EXPECT_EQ(1, UT_SetConsoleTitle("Orvane Execution Console"));
        EXPECT_EQ(1, UT_SetConsoleSize(80, 40));
        EXPECT_EQ(1, UT_ClearConsole());
        EXPECT_EQ(1, UT_ResetConsoleTextAttribute());
        out.restore();
        got = terminal.drain();
    }
    EXPECT_EQ("\033]2;Orvane Execution Console\a\033[8;40;80t\033[2J\033[H\033[0m", got);
}

TEST(Console, TextAttributesBecomeTerminalColours)
{
    struct Case {
        int attribute;
        const char *sequence;
    } cases[] = {
        {UT_BACKGROUND_BLUE | UT_BACKGROUND_GREEN | UT_BACKGROUND_RED | UT_BACKGROUND_INTENSITY,
         "\033[30;107m"},
        {UT_FOREGROUND_BLUE | UT_FOREGROUND_GREEN | UT_FOREGROUND_RED, "\033[37;40m"},
        {UT_FOREGROUND_RED | UT_FOREGROUND_INTENSITY | UT_BACKGROUND_BLUE, "\033[91;44m"},
        {UT_FOREGROUND_GREEN | UT_BACKGROUND_RED | UT_BACKGROUND_GREEN, "\033[32;43m"},
        {UT_FOREGROUND_BLUE | UT_FOREGROUND_INTENSITY, "\033[94;40m"},
    };
    Terminal terminal;
    // Standard error is the terminal when standard output is not.
    ovtest::ScratchDir dir;
    int file = open((dir / "out").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(file, 0);
    for (const Case &c : cases) {
        std::string got;
        {
            Pointed out(STDOUT_FILENO, file);
            Pointed err(STDERR_FILENO, terminal.slave);
            EXPECT_EQ(1, UT_SetConsoleTextAttribute(c.attribute));
            err.restore();
            out.restore();
            got = terminal.drain();
        }
        EXPECT_EQ(c.sequence, got) << std::hex << c.attribute;
    }
    close(file);
    EXPECT_EQ("", ovtest::readFile(dir / "out"));
}

TEST(Console, TitleLosesItsControlCharacters)
{
    Terminal terminal;
    std::string got;
    {
        Pointed out(STDOUT_FILENO, terminal.slave);
        // BEL and ESC would end the title and start a command of their own;
        // U+009C is the terminal's 8-bit string terminator.
        EXPECT_EQ(1, UT_SetConsoleTitle("a\a\033[2Jb\x7f\xc2\x9c\xc3\xa9\r\n"));
        EXPECT_EQ(1, UT_SetConsoleTitle(nullptr));
        out.restore();
        got = terminal.drain();
    }
    EXPECT_EQ("\033]2;a[2Jb\xc3\xa9\a\033]2;\a", got);
}

TEST(Console, NothingIsWrittenWithoutATerminal)
{
    ovtest::ScratchDir dir;
    int file = open((dir / "out").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(file, 0);
    {
        Pointed out(STDOUT_FILENO, file);
        Pointed err(STDERR_FILENO, file);
        EXPECT_EQ(1, UT_SetConsoleTitle("title"));
        EXPECT_EQ(1, UT_SetConsoleSize(80, 40));
        EXPECT_EQ(1, UT_SetConsoleTextAttribute(0xf0));
        EXPECT_EQ(1, UT_ClearConsole());
    }
    close(file);
    EXPECT_EQ("", ovtest::readFile(dir / "out"));
}

TEST(Console, NoWindowIsEverFound)
{
    int visits = 0;
    EXPECT_EQ(1, UT_EnumWindows(
                     [](UT_Window, void *data) {
                         ++*static_cast<int *>(data);
                         return 1;
                     },
                     &visits));
    EXPECT_EQ(0, visits);
    char title[8] = "x";
    EXPECT_EQ(0, UT_GetWindowTitle(nullptr, title, sizeof title));
    EXPECT_STREQ("", title);
}

TEST(Console, PendingInputIsDiscarded)
{
    Terminal terminal;
    ASSERT_EQ(5, write(terminal.master, "keys\n", 5));
    Pointed in(STDIN_FILENO, terminal.slave);
    int pending = 0;
    // The line discipline takes the typed line over shortly after the write.
    while (pending < 5) {
        ASSERT_EQ(0, ioctl(terminal.slave, FIONREAD, &pending));
        if (pending < 5)
            usleep(1000);
    }
    EXPECT_EQ(1, UT_FlushConsoleInput());
    ASSERT_EQ(0, ioctl(terminal.slave, FIONREAD, &pending));
    EXPECT_EQ(0, pending);
}
