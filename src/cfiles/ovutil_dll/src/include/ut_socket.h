#ifndef UT_SOCKET_H
#define UT_SOCKET_H

/* A small TCP client layer (stream sockets, IPv4 host look-up, sends and
 * receives with time-outs in whole seconds, close) and the engine handshake
 * that opens the engine's connection to the Connection Manager or a console.
 *
 * A socket is an int descriptor; -1 means none or invalid. Waits use poll, so
 * any descriptor number works; a wait interrupted by a signal is resumed for
 * the time that is left, never taken for a time-out. Sends never raise
 * SIGPIPE: a peer that went away is a send error.
 *
 * Every function traces to the process log under the category "socket"
 * (levels 1, 2 and above 5 for hex dumps of the data) and reports errors when
 * the levels of "socket" and "error" together are at least 1.
 * UT_SocketStartup and UT_EngineConnect read those levels from the installed
 * log each time they run; the other functions use the levels read last. */

#include <netinet/in.h>

#include "ut_export.h"

/* The handshake's magic number, sent as the bytes CA BE 6D FE in this order
 * (the same four bytes open a snapshot file). */
#ifndef UT_MAGIC
#define UT_MAGIC 0xcabe6dfeUL
#endif

/* The handshake's version byte. */
#define UT_HANDSHAKE_VERSION 7
/* Time-out of every send and every reply of the handshake, in seconds. */
#define UT_HANDSHAKE_TIMEOUT 5
/* Pause between two connection attempts, in seconds. */
#define UT_CONNECT_RETRY_INTERVAL 1

/* Reads the log levels of the socket functions; 1 (there is no socket library
 * to start on this platform). */
UT_API int UT_SocketStartup(void);

/* A new TCP stream socket (closed on exec), or -1 after a trace line. */
UT_API int UT_CreateInetStream(void);

/* Fills the IPv4 address record for the host and the port and returns it. The
 * host is dotted IPv4 text or a host name (its first IPv4 address). A host
 * that cannot be resolved, a NULL host and a port outside 1..65535 leave the
 * record all zero: a look-up succeeded when the record's port is not 0. */
UT_API struct sockaddr_in *UT_GetHostAddr(struct sockaddr_in *address, const char *host, int port);

/* Sends all length bytes, waiting at most seconds for the socket to take each
 * part. Returns length (0 at once for 0 bytes), or -1 on a time-out, an error,
 * a negative length or an invalid socket. */
UT_API int UT_SocketSend(int socket, const void *data, int length, int seconds);

/* One receive of at most size bytes, waiting at most seconds for data.
 * Returns the byte count, 0 when the peer closed the connection, -1 on an
 * error or an invalid socket (at once), -2 when nothing arrived in time. */
UT_API int UT_SocketReceive(int socket, void *buffer, int size, int seconds);

/* Closes the socket: 1 on success, 0 on failure. */
UT_API int UT_SocketClose(int socket);

struct UT_Process;

/* The Connection Manager's process, which the start-up library started (NULL:
 * none known). While it lives, UT_EngineConnect waits for it to listen without
 * limit; once it has ended, nobody can listen any more and the connect ends
 * the process. Set before any thread connects; the handle stays the caller's. */
UT_API void UT_SetConnectionManagerProcess(struct UT_Process *process);

/* Connects to the host and port, retrying once a second without limit while
 * nobody listens (a Connection Manager that UT_SetConnectionManagerProcess named
 * and that has ended: the error ut_negotiate_err and exit status 2), and runs
 * the engine handshake: magic number, availability,
 * version byte, product byte (the analysis-function code: 1 performance, 2
 * coverage). A console_port other than 0 is the Connection Manager's port for
 * consoles, which is announced on the console; with 0 the peer is a console
 * and every attempt prints a dot.
 *
 * Returns the connected socket, or -1 (after a console error for an unknown
 * host) when no socket can be made or the host is unknown. A handshake that
 * fails ends the process with exit status 2 after its console messages. */
UT_API int UT_EngineConnect(const char *host, int port, int console_port, int product);

#endif
