// The console as a terminal: /dev/tty for the standard streams, and the
// standard control sequences for its title, size, colours and clearing.

#include "ut_console.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace {

// The descriptor that control sequences go to, -1 when neither standard
// output nor standard error is a terminal.
int consoleDescriptor()
{
    if (isatty(STDOUT_FILENO))
        return STDOUT_FILENO;
    if (isatty(STDERR_FILENO))
        return STDERR_FILENO;
    return -1;
}

// Writes the sequence whole; without a terminal nothing, which is a success.
int writeSequence(const std::string &sequence)
{
    int fd = consoleDescriptor();
    if (fd < 0)
        return 1;
    // Text the program buffered before this call comes out before it.
    fflush(fd == STDOUT_FILENO ? stdout : stderr);
    size_t done = 0;
    while (done < sequence.size()) {
        ssize_t n = write(fd, sequence.data() + done, sequence.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        done += static_cast<size_t>(n);
    }
    return 1;
}

// Opens the controlling terminal and puts it on each target descriptor.
int openTerminalOn(const int *targets, int count)
{
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY);
    if (fd < 0)
        return 0;
    for (int i = 0; i < count; i++) {
        if (fd != targets[i] && dup2(fd, targets[i]) < 0) {
            int error = errno;
            close(fd);
            errno = error;
            return 0;
        }
    }
    bool kept = false;
    for (int i = 0; i < count; i++)
        kept = kept || fd == targets[i];
    if (!kept)
        close(fd);
    return 1;
}

// The colour number of the red, green and blue bits starting at shift, in the
// terminal's order (red 1, green 2, blue 4).
int terminalColour(int attribute, int shift)
{
    int bits = (attribute >> shift) & 0x7;
    return ((bits & 0x4) ? 1 : 0) | ((bits & 0x2) ? 2 : 0) | ((bits & 0x1) ? 4 : 0);
}

} // namespace

UT_API int UT_OpenConsoleInput(void)
{
    const int targets[] = {STDIN_FILENO};
    return openTerminalOn(targets, 1);
}

UT_API int UT_OpenConsoleOutput(void)
{
    // Whatever standard output held so far belongs to the old target.
    fflush(stdout);
    fflush(stderr);
    const int targets[] = {STDOUT_FILENO, STDERR_FILENO};
    return openTerminalOn(targets, 2);
}

UT_API int UT_SetConsoleTitle(const char *title)
{
    std::string sequence = "\033]2;";
    if (title != nullptr) {
        for (const unsigned char *c = reinterpret_cast<const unsigned char *>(title); *c != '\0';
             c++) {
            if (*c < 0x20 || *c == 0x7f)
                continue;
            // U+0080 to U+009F in UTF-8: the terminal's 8-bit controls.
            if (*c == 0xc2 && c[1] >= 0x80 && c[1] <= 0x9f) {
                c++;
                continue;
            }
            sequence += static_cast<char>(*c);
        }
    }
    sequence += '\a';
    return writeSequence(sequence);
}

UT_API int UT_SetConsoleSize(int columns, int lines)
{
    return writeSequence("\033[8;" + std::to_string(lines) + ";" + std::to_string(columns) + "t");
}

UT_API int UT_SetConsoleTextAttribute(int attribute)
{
    int foreground =
        ((attribute & UT_FOREGROUND_INTENSITY) ? 90 : 30) + terminalColour(attribute, 0);
    int background =
        ((attribute & UT_BACKGROUND_INTENSITY) ? 100 : 40) + terminalColour(attribute, 4);
    return writeSequence("\033[" + std::to_string(foreground) + ";" + std::to_string(background) +
                         "m");
}

UT_API int UT_ResetConsoleTextAttribute(void)
{
    return writeSequence("\033[0m");
}

UT_API int UT_ClearConsole(void)
{
    return writeSequence("\033[2J\033[H");
}

UT_API int UT_FlushConsoleInput(void)
{
    return tcflush(STDIN_FILENO, TCIFLUSH) == 0 ? 1 : 0;
}

UT_API int UT_EnumWindows(UT_WindowVisitor visitor, void *data)
{
    (void)visitor;
    (void)data;
    return 1;
}

UT_API int UT_GetWindowTitle(UT_Window window, char *buffer, int size)
{
    (void)window;
    if (buffer != nullptr && size > 0)
        buffer[0] = '\0';
    return 0;
}
