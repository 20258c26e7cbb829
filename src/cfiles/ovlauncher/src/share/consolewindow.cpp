// The search for this process's console window by its title.

#include "consolewindow.h"

#include <string.h>

namespace {

// The room a window title is read into.
const int kTitleSize = 260;

} // namespace

int findConsoleWindowProc(UT_Window window, void *data)
{
    ConsoleWindowSearch *search = static_cast<ConsoleWindowSearch *>(data);
    char title[kTitleSize];
    if (UT_GetWindowTitle(window, title, kTitleSize) > 0 && strcmp(title, search->title) == 0) {
        search->found = window;
        return 0;
    }
    return 1;
}

UT_Window findWindowTitled(const char *title)
{
    ConsoleWindowSearch search = {title, nullptr};
    UT_EnumWindows(findConsoleWindowProc, &search);
    return search.found;
}
