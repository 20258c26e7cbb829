// The engine handshake: connect to the Connection Manager (or a console) and
// prove that an engine of the right version and analysis kind is calling.
// Also the trace helpers of the socket functions.
//
// The exchange, every step with a time-out of 5 seconds:
//   engine -> peer  magic CA BE 6D FE     peer -> engine  1 ok, 0 refused
//                                         peer -> engine  1 available, 0 busy
//   engine -> peer  version byte 7        peer -> engine  1 ok, 0 wrong version
//   engine -> peer  product byte          peer -> engine  1 ok, 0 wrong product
// Once the TCP connection exists any failure is fatal (exit status 2).

#include <ctype.h>
#include <string.h>

#include <atomic>

#include "ovlog.h"
#include "ut_cmsg.h"
#include "ut_io.h"
#include "ut_process.h"
#include "ut_socket.h"
#include "ut_socket_private.h"
#include "ut_state.h"
#include "ut_timing.h"

int ut_socket_level = 0;
int ut_socket_error_level = 0;

void ut_socketReadLevels(void)
{
    if (ut_log == nullptr)
        return;
    ut_socket_level = OVLog_getLevelSafe(ut_log, "socket");
    ut_socket_error_level = ut_socket_level + OVLog_getLevelSafe(ut_log, "error");
}

int ut_socketHexTraceOn(void)
{
    return ut_log != nullptr && static_cast<unsigned>(ut_socket_level) > 5u;
}

void ut_socketHexTrace(char direction, const void *data, size_t length)
{
    if (ut_log == nullptr)
        return;
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    OVLog_lockSafe(ut_log);
    for (size_t row = 0; row < length; row += 8) {
        // Each row is one entry (with the log's time stamp), written whole.
        char text[8 * 3 + 3 + 8 + 2];
        size_t used = 0;
        for (size_t i = row; i < row + 8; i++) {
            if (i < length)
                used += UT_snprintf(text + used, sizeof text - used, " %.2x", bytes[i]);
            else
                used += UT_snprintf(text + used, sizeof text - used, "   ");
        }
        used += UT_snprintf(text + used, sizeof text - used, "   ");
        for (size_t i = row; i < row + 8 && i < length; i++)
            text[used++] = isprint(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
        text[used] = '\0';
        ut_trace("socket: %c %#04x:%s\n", direction, static_cast<unsigned>(row), text);
    }
    OVLog_unlockSafe(ut_log);
}

namespace {

const char *shownHost(const char *host)
{
    return host != nullptr ? host : "(null)";
}

int sendHandshake(int socket, unsigned char *bytes, int length)
{
    return UT_SocketSend(socket, bytes, length, UT_HANDSHAKE_TIMEOUT);
}

// One reply byte; the byte is preset to 0, so a short read never looks like
// an acceptance.
int receiveReply(int socket, unsigned char *reply)
{
    *reply = 0;
    return UT_SocketReceive(socket, reply, 1, UT_HANDSHAKE_TIMEOUT);
}

// The row for a reply that did not say yes: the refusal row for a 0 byte, the
// negotiation row for a receive error, the time-out row for a closed
// connection or no answer. -1 when the reply was a yes.
int replyFailure(int received, unsigned char reply, int refusal_row)
{
    if (received == 1)
        return reply != 0 ? -1 : refusal_row;
    if (received == -1)
        return ut_negotiate_err;
    return ut_recv_timeout;
}

// Receives and traces the peer's answer to one step ("socket: <step> response:
// <count>", then "socket: <subject><verdict>" for a byte that came); the
// step's row as replyFailure gives it.
int awaitAnswer(int socket, const char *step, const char *subject, const char *yes, const char *no,
                int refusal_row)
{
    unsigned char reply;
    long received = receiveReply(socket, &reply);
    ut_socketTrace(2, "socket: %s response: %ld\n", step, received);
    if (received == 1)
        ut_socketTrace(2, "socket: %s%s\n", subject, reply != 0 ? yes : no);
    return replyFailure(static_cast<int>(received), reply, refusal_row);
}

// Runs the exchange on a connected socket; the failed step's row, or -1.
int negotiate(int socket, int product)
{
    unsigned char magic[4] = {static_cast<unsigned char>((UT_MAGIC >> 24) & 0xff),
                              static_cast<unsigned char>((UT_MAGIC >> 16) & 0xff),
                              static_cast<unsigned char>((UT_MAGIC >> 8) & 0xff),
                              static_cast<unsigned char>(UT_MAGIC & 0xff)};
    long sent = sendHandshake(socket, magic, 4);
    ut_socketTrace(2, "socket: sending magic number %#lx: %ld\n",
                   static_cast<unsigned long>(UT_MAGIC), sent);
    if (sent != 4)
        return ut_negotiate_err;
    int row = awaitAnswer(socket, "magic number", "magic number ", "ok", "bad", ut_bad_magic);
    if (row >= 0)
        return row;

    row = awaitAnswer(socket, "available", "", "available", "not available", ut_busy);
    if (row >= 0)
        return row;

    unsigned char version = UT_HANDSHAKE_VERSION;
    if (sendHandshake(socket, &version, 1) != 1)
        return ut_negotiate_err;
    row = awaitAnswer(socket, "version", "version ", "ok", "bad", ut_bad_version);
    if (row >= 0)
        return row;

    unsigned char product_byte = static_cast<unsigned char>(product);
    sent = sendHandshake(socket, &product_byte, 1);
    ut_socketTrace(2, "socket: send product type %d: %ld\n", product, sent);
    if (sent != 1)
        return ut_negotiate_err;
    return awaitAnswer(socket, "product", "product type ", "ok", "bad", ut_bad_product);
}

} // namespace

namespace {

// The Connection Manager's process: set by the start-up library before any
// thread connects, polled only by the one connecting thread.
std::atomic<UT_Process *> connectionManager{nullptr};

// Ends the process when the Connection Manager has ended: nobody will listen.
void giveUpWhenTheConnectionManagerEnded()
{
    UT_Process *process = connectionManager.load();
    int status = 0;
    if (process == nullptr || !UT_CheckExit(process, &status))
        return;
    ut_socketTrace(1, "socket: Connection Manager exited with status %d\n", status);
    UT_Output("\n");
    UT_Fatal(2, ut_messages, ut_negotiate_err);
}

} // namespace

UT_API void UT_SetConnectionManagerProcess(UT_Process *process)
{
    connectionManager = process;
}

UT_API int UT_EngineConnect(const char *host, int port, int console_port, int product)
{
    if (!UT_SocketStartup())
        return -1;
    ut_socketTrace(1, "socket: connecting to %s:%d\n", shownHost(host), port);

    // A socket can be made at all: otherwise there is no point in waiting.
    const int probe = UT_CreateInetStream();
    if (probe < 0)
        return -1;
    UT_SocketClose(probe);

    if (console_port != 0)
        UT_Output("\nOrvane Connection Manager is available for Console connections "
                  "on port %d\n\n",
                  console_port);
    else if (host != nullptr && (strcmp(host, "localhost") == 0 || strcmp(host, "127.0.0.1") == 0))
        UT_Output("\nWaiting to connect to local Orvane Console on port %d ...", port);
    else
        UT_Output("\nWaiting to connect to Orvane Console on %s, port %d ...", shownHost(host),
                  port);

    struct sockaddr_in address;
    UT_GetHostAddr(&address, host, port);
    if (address.sin_port == 0) {
        UT_Output("\n");
        UT_Error(ut_messages, ut_unknown_host, shownHost(host));
        return -1;
    }

    // Nobody listening yet is waited for without limit, one attempt a second,
    // for as long as the Connection Manager (when one is known) lives.
    int socket = -1;
    for (;;) {
        if (console_port == 0)
            UT_Output(".");
        socket = UT_CreateInetStream();
        if (socket >= 0 && !ut_socketConnect(socket, &address)) {
            ut_socketTrace(1, "socket: connect failed\n");
            UT_SocketClose(socket);
            socket = -1;
        }
        if (socket >= 0)
            break;
        giveUpWhenTheConnectionManagerEnded();
        UT_sleep(UT_CONNECT_RETRY_INTERVAL);
        ut_socketTrace(1, "socket: retrying...\n");
    }

    ut_socketTrace(1, "socket: connect ok\n");
    if (console_port == 0)
        UT_Output("%s\n", "connected");
    else
        ut_socketTrace(1, "socket: %s\n", "connected");
    ut_socketTrace(1, "socket: negotiating connection\n");

    const int row = negotiate(socket, product);
    if (row >= 0) {
        UT_Error(ut_messages, row);
        UT_Fatal(2, ut_messages, ut_negotiate_err);
    }
    ut_socketTrace(1, "socket: negotiation ok\n");
    ut_socketTrace(1, "socket: ok: connected to server\n");
    return socket;
}
