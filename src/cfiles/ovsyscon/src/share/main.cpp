// The program entry of the execution console program.

#include "ovsyscon.h"

int main(int argc, char **argv)
{
    return consoleMain(argc, argv);
}
