#ifndef UT_CONSOLE_H
#define UT_CONSOLE_H

/* The console: here the process's controlling terminal. Its title, size,
 * colours and clearing are the standard terminal control sequences, written to
 * standard output when that is a terminal, else to standard error when that is
 * one, else nowhere (terminals may ignore any of them). Console windows cannot
 * be enumerated here: a search for one finds none. Results are 1 for success
 * and 0 for failure, with the reason in errno. */

#include "ut_export.h"

/* Console text attributes, as bits of one attribute word. */
#define UT_FOREGROUND_BLUE 0x0001
#define UT_FOREGROUND_GREEN 0x0002
#define UT_FOREGROUND_RED 0x0004
#define UT_FOREGROUND_INTENSITY 0x0008
#define UT_BACKGROUND_BLUE 0x0010
#define UT_BACKGROUND_GREEN 0x0020
#define UT_BACKGROUND_RED 0x0040
#define UT_BACKGROUND_INTENSITY 0x0080

/* Makes the controlling terminal the standard input (opened for reading and
 * writing); a child started afterwards inherits it. */
UT_API int UT_OpenConsoleInput(void);
/* Makes the controlling terminal the standard output and standard error. */
UT_API int UT_OpenConsoleOutput(void);

/* Sets the console title. Control characters of the title (C0, DEL and C1) are
 * left out, so that a title cannot end the sequence and send the terminal
 * commands of its own. Writing nothing (no terminal) is a success. */
UT_API int UT_SetConsoleTitle(const char *title);
/* Asks for a console of lines by columns. */
UT_API int UT_SetConsoleSize(int columns, int lines);
/* The colours of the text written from now on (UT_FOREGROUND_* and
 * UT_BACKGROUND_* bits). */
UT_API int UT_SetConsoleTextAttribute(int attribute);
/* The terminal's own colours again. */
UT_API int UT_ResetConsoleTextAttribute(void);
/* Clears the whole console and puts the cursor at the top left. */
UT_API int UT_ClearConsole(void);
/* Discards input typed on the console that nobody has read yet. */
UT_API int UT_FlushConsoleInput(void);

/* A top-level window. */
typedef void *UT_Window;
/* Called for each top-level window; a result of 0 ends the enumeration. */
typedef int (*UT_WindowVisitor)(UT_Window window, void *data);
/* Calls visitor for every top-level window (there are none here); 1. */
UT_API int UT_EnumWindows(UT_WindowVisitor visitor, void *data);
/* Copies the window's title into buffer (size bytes, NUL-terminated) and
 * returns its length; 0 when it has none or cannot be read. */
UT_API int UT_GetWindowTitle(UT_Window window, char *buffer, int size);

#endif
