// Runs the icon patcher without a JVM: patch_driver <source> <output> <icon file>.
// Exit status 0 when a patched copy was written, 1 when not, 2 for a bad call.

#include <stdio.h>

#include "icon_patcher.h"

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s <source executable> <output> <icon file>\n", argv[0]);
        return 2;
    }
    return patchIcons(argv[2], argv[1], argv[3]) ? 0 : 1;
}
