#ifndef UT_SOCKET_PRIVATE_H
#define UT_SOCKET_PRIVATE_H

/* What the socket functions share inside the utility library: their cached log
 * levels, their trace lines, and the one OS call the handshake needs besides
 * the exported socket functions. Not exported. */

#include <netinet/in.h>
#include <stddef.h>

#include "ut_export.h"
#include "ut_state.h"

/* Level of the log category "socket", and that level plus the level of
 * "error"; read by ut_socketReadLevels, 0 without a log. */
extern int ut_socket_level;
extern int ut_socket_error_level;

/* Reads both levels from the installed log (nothing changes without one). */
void ut_socketReadLevels(void);

/* One trace line when the socket level is at least threshold (compared
 * unsigned, so a level of -1 passes every threshold). */
#define ut_socketTrace(threshold, ...) ut_traceIf(ut_socket_level, (threshold), __VA_ARGS__)
/* One trace line when the error level is at least 1. */
#define ut_socketErrorTrace(...) ut_traceIf(ut_socket_error_level, 1, __VA_ARGS__)
/* Whether data is hex-traced: the socket level is above 5. */
int ut_socketHexTraceOn(void);
/* Rows of 8 bytes, under the log's lock; direction '>' sent, '<' received. */
void ut_socketHexTrace(char direction, const void *data, size_t length);

/* Connects the socket to the address; an interrupted connect is completed.
 * 1 when connected, else 0. */
int ut_socketConnect(int socket, const struct sockaddr_in *address);

#endif
