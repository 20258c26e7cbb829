#ifndef LAUNCHERCONSOLE_H
#define LAUNCHERCONSOLE_H

// The console the launcher runs in: its title, the icons of its window and
// the size of its screen buffer. The launcher titles the console after the
// application while the JVM runs, shows the icon of the analysis kind and
// puts both back afterwards. A terminal has no window of its own to find and
// no icons, and its title cannot be read back to be restored, so here the
// system console changes nothing: it only logs what it is asked (category
// launcher, level 3). Tests put a console of their own in its place.

#include "ovstring.h"
#include "ut_console.h"

// An icon of a window or of the program's resources.
typedef void *LauncherIcon;

class LauncherConsole {
public:
    virtual ~LauncherConsole() = default;

    // The current title; empty when it cannot be read.
    virtual OVString getTitle() = 0;
    virtual void setTitle(const char *title) = 0;
    // The top-level window titled exactly title; NULL when there is none.
    virtual UT_Window findWindow(const char *title) = 0;
    // The window's small or big icon; NULL when it has none.
    virtual LauncherIcon getIcon(UT_Window window, bool big) = 0;
    virtual void setIcon(UT_Window window, bool big, LauncherIcon icon) = 0;
    // The program's own icon of that resource number; NULL when there is none.
    virtual LauncherIcon loadIcon(int resource) = 0;
    // Enlarges the screen buffer (at least 80 columns and 500 rows) and keeps
    // the window where it is.
    virtual void enlargeBuffer() = 0;
};

// The console in use: the system's unless a test set another.
LauncherConsole &launcherConsole();
// NULL puts the system's back. The console is not owned.
void setLauncherConsole(LauncherConsole *console);

// The console as the launcher found it and as it titles it.
//
// Once the window is known, nothing. Otherwise keeps the title found at
// start (the first time), gives the console a title of its own, "ovlauncher
// - <pid>", looks for the window that carries it and keeps that window's
// icons.
void findConsoleWindow();
// Sets the console title and keeps it as the current title.
void setConsoleTitleText(const char *title);
const OVString &consoleTitleText();
// Shows the program's icon of that resource number on the window (0: none).
void showConsoleIcon(int resource);
// Puts back the title and the icons found at start.
void restoreConsole();

#endif
