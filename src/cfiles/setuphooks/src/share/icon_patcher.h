#ifndef ICON_PATCHER_H
#define ICON_PATCHER_H

// Patching the icons of a Windows executable with the images of an icon
// (.ico) file: each image of the executable's first icon group is overwritten
// by the first image of the icon file with the same key (byte size, width,
// height and the 8-bit product of planes and bits per pixel), so the file's
// size and layout never change. The patched copy is written to the output
// path; diagnostics go to standard error.

// true when a patched copy was written to output. The output is replaced only
// once the whole copy is written (through a temporary file beside it), so a
// failure leaves it as it was, also when it is the executable itself.
bool patchIcons(const char *output, const char *executable, const char *iconFile);

#endif
