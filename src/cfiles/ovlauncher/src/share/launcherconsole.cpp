// The launcher's console: the system's form, which changes nothing here.

#include "launcherconsole.h"

#include "consolewindow.h"
#include "ut_io.h"
#include "ut_process.h"
#include "launcherlog.h"
#include "ovlog.h"

namespace {

// Finds the console window, saves its title and icons and puts them back at the end, with console
// access going through a replaceable LauncherConsole. findConsoleWindow fills the shared state
// that showConsoleIcon and restoreConsole read; without a found window neither sets an icon, while
// title changes need no window. The default SystemConsole logs requests to change the console and
// returns null icons.
class SystemConsole : public LauncherConsole {
public:
    OVString getTitle() override { return OVString(); }

    void setTitle(const char *title) override
    {
        OVLog_printIf(launcherLog(), "launcher", 3, "launcher: console title '%s'\n",
                      title != nullptr ? title : "(null)");
    }

    UT_Window findWindow(const char *title) override { return findWindowTitled(title); }

    LauncherIcon getIcon(UT_Window, bool) override { return nullptr; }

    void setIcon(UT_Window, bool big, LauncherIcon) override
    {
        OVLog_printIf(launcherLog(), "launcher", 3, "launcher: console %s icon set\n",
                      big ? "big" : "small");
    }

    LauncherIcon loadIcon(int resource) override
    {
        OVLog_printIf(launcherLog(), "launcher", 3, "launcher: console icon %d\n", resource);
        return nullptr;
    }

    void enlargeBuffer() override
    {
        OVLog_printIf(launcherLog(), "launcher", 3, "launcher: console buffer enlarged\n");
    }
};

SystemConsole systemConsole;
// The console in use; set by tests before a launch (single thread).
LauncherConsole *current = &systemConsole;

// What was found at start, and the title the launcher gave (single thread).
struct ConsoleState {
    bool titleSaved = false;
    OVString startTitle;
    OVString title;
    UT_Window window = nullptr;
    LauncherIcon smallIcon = nullptr;
    LauncherIcon bigIcon = nullptr;
} console;

} // namespace

LauncherConsole &launcherConsole()
{
    return *current;
}

void setLauncherConsole(LauncherConsole *console)
{
    // The pointer is stored without taking ownership, so the object must outlive its use here.
    // Saved title, window and icons are not reset by a switch.
    current = console != nullptr ? console : &systemConsole;
}

void findConsoleWindow()
{
    if (console.window != nullptr)
        return;
    LauncherConsole &system = launcherConsole();
    // The flag is separate from the window: after a failed search the next call runs again, and
    // reading the title then would save the launcher's own text.
    if (!console.titleSaved) {
        console.startTitle = system.getTitle();
        console.titleSaved = true;
    }
    char unique[64];
    UT_snprintf(unique, sizeof unique, "ovlauncher - %d", UT_GetProcessID());
    system.setTitle(unique);
    // The process number makes the title unique, such as "ovlauncher - 1234", so the search does
    // not pick another launcher's window. This title stays until another is set.
    console.window = system.findWindow(unique);
    if (console.window != nullptr) {
        console.smallIcon = system.getIcon(console.window, false);
        console.bigIcon = system.getIcon(console.window, true);
    }
}

void setConsoleTitleText(const char *title)
{
    console.title = title != nullptr ? title : "";
    launcherConsole().setTitle(console.title.c_str());
}

const OVString &consoleTitleText()
{
    return console.title;
}

void showConsoleIcon(int resource)
{
    if (resource == 0)
        return;
    LauncherIcon icon = launcherConsole().loadIcon(resource);
    if (console.window != nullptr && icon != nullptr) {
        launcherConsole().setIcon(console.window, false, icon);
        launcherConsole().setIcon(console.window, true, icon);
    }
}

void restoreConsole()
{
    // Ensures a start title was saved before it is written back; the next setTitle also replaces
    // any search title this call leaves.
    findConsoleWindow();
    LauncherConsole &system = launcherConsole();
    system.setTitle(console.startTitle.c_str());
    if (console.window != nullptr) {
        if (console.smallIcon != nullptr)
            system.setIcon(console.window, false, console.smallIcon);
        if (console.bigIcon != nullptr)
            system.setIcon(console.window, true, console.bigIcon);
    }
}
