// The launcher programs ovlauncher and ovlauncherw: one source, built twice;
// they differ in the icons they show while the JVM runs.

#include <exception>

#include "launcher.h"
#include "launcherexceptions.h"
#include "launchermessages.h"
#include "ovexception.h"

#ifdef OVLAUNCHER_WINDOWED
#include "consolewindow.h"
#include "ut_console.h"
#include "ut_process.h"
#include "ut_io.h"
#endif

namespace {

#ifdef OVLAUNCHER_WINDOWED
const LauncherProgram kProgram = {104, 103, 102, 101};
#else
const LauncherProgram kProgram = {105, 104, 103, 102};
#endif

// An exception that reaches the top ends the launch with -1.
int launcherMain(int argc, char **argv)
{
    std::set_terminate(OVTerminateHandler);
    try {
        runLauncher(argc, argv, kProgram);
    } catch (const LauncherThrowable &) {
        exitLauncher(LAUNCHER_EXIT_EXCEPTION, true, false);
    } catch (...) {
        launcherError(launcher_unexpected_exception);
        exitLauncher(LAUNCHER_EXIT_EXCEPTION, true, false);
    }
}

} // namespace

int main(int argc, char **argv)
{
    return launcherMain(argc, argv);
}

#ifdef OVLAUNCHER_WINDOWED
// The windowed entry the program carries beside main (the program starts at
// main): it takes the terminal as its console, looks for its window to hide
// it (there is none to find here) and runs main.
int ovlauncherWindowedEntry(int argc, char **argv)
{
    UT_OpenConsoleOutput();
    char title[64];
    UT_snprintf(title, sizeof title, "ovlauncherw - %d", UT_GetProcessID());
    findWindowTitled(title);
    return launcherMain(argc, argv);
}
#endif
