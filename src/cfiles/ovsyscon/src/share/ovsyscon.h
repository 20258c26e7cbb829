#ifndef OVSYSCON_H
#define OVSYSCON_H

// The execution console program: prepares the console (here the controlling
// terminal) with a title, a size and dark text on a bright white background,
// runs a child command in it, optionally waits for ENTER, and ends with the
// child's exit code.
//
//     ovsyscon [options] [-e | --] command [arguments...]

// What the options set.
struct ConsoleSettings {
    int height = 40;
    int width = 80;
    int left = -1; // -1: unchanged
    int top = -1;  // -1: unchanged
    const char *title = "Orvane Execution Console";
    int iconId = 101;
    int prompt = 0; // kPromptNever, kPromptError or kPromptAlways
};

const int kPromptNever = 0;
const int kPromptError = 1;
const int kPromptAlways = 2;

// Reads the options from the front of argv (argv[0] is the program); returns the
// index of the first argument of the child command (argc when there is none).
int readConsoleOptions(int argc, char **argv, ConsoleSettings &settings);

// Sets up the process log, prepares the console, runs the child and returns the
// exit status of the program.
int consoleMain(int argc, char **argv);

#endif
