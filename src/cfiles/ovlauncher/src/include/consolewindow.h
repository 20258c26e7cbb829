#ifndef CONSOLEWINDOW_H
#define CONSOLEWINDOW_H

// Finding the console window of this process among the top-level windows: the
// caller gives the console a title nobody else uses (its program name and
// process id) and looks for the window that carries exactly that title. The
// launcher and the execution console program share the search.

#include "ut_console.h"

// What findConsoleWindowProc compares with and what it found.
struct ConsoleWindowSearch {
    const char *title; // the exact title looked for
    UT_Window found;   // the first window with that title, NULL while none
};

// The enumeration callback: data is a ConsoleWindowSearch. Keeps the first
// window whose title (read into 260 characters) equals the title, and then
// ends the enumeration.
int findConsoleWindowProc(UT_Window window, void *data);

// The first top-level window titled exactly title; NULL when there is none.
UT_Window findWindowTitled(const char *title);

#endif
