// TCP client sockets on POSIX: stream sockets, IPv4 look-up, sends and
// receives with time-outs. Every wait is a poll (any descriptor number works),
// every send passes MSG_NOSIGNAL (a peer that went away is a send error, not a
// SIGPIPE), and a wait cut short by a signal goes on for the time that is left.

#include "ut_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <stdint.h>
#include <netdb.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "ut_socket_private.h"

namespace {

long long monotonicMillis()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

enum WaitResult {
    WAIT_READY,
    WAIT_TIMED_OUT,
    WAIT_FAILED
};

// The moment a wait of seconds from now ends.
long long deadlineAfter(int seconds)
{
    return monotonicMillis() + static_cast<long long>(seconds < 0 ? 0 : seconds) * 1000;
}

// Waits until the socket shows one of the events, at most until the deadline.
// A signal that interrupts the wait does not end it: it is resumed with the
// rest of the time. An invalid descriptor is an error, as select reported it.
WaitResult waitUntil(int socket, short events, long long deadline)
{
    for (;;) {
        long long left = deadline - monotonicMillis();
        if (left < 0)
            left = 0;
        struct pollfd entry;
        entry.fd = socket;
        entry.events = events;
        entry.revents = 0;
        const int count = poll(&entry, 1, static_cast<int>(left));
        if (count > 0) {
            if (entry.revents & POLLNVAL)
                return WAIT_FAILED;
            return WAIT_READY;
        }
        if (count == 0)
            return WAIT_TIMED_OUT;
        if (errno != EINTR)
            return WAIT_FAILED;
    }
}

} // namespace

UT_API int UT_SocketStartup(void)
{
    ut_socketReadLevels();
    return 1;
}

UT_API int UT_CreateInetStream(void)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        ut_socketErrorTrace("socket: UT_CreateInetStream() failed\n");
        return -1;
    }
    ut_socketTrace(1, "socket: UT_CreateInetStream() ok\n");
    return socket;
}

UT_API struct sockaddr_in *UT_GetHostAddr(struct sockaddr_in *address, const char *host, int port)
{
    memset(address, 0, sizeof *address);
    // A port that does not fit the 16-bit field would wrap to another port;
    // such a record stays unresolved like one for an unknown host.
    if (host != nullptr && port > 0 && port <= 65535) {
        struct in_addr ip;
        bool resolved = inet_aton(host, &ip) != 0;
        if (!resolved) {
            struct addrinfo hints;
            memset(&hints, 0, sizeof hints);
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            struct addrinfo *found = nullptr;
            if (getaddrinfo(host, nullptr, &hints, &found) == 0 && found != nullptr) {
                ip = reinterpret_cast<struct sockaddr_in *>(found->ai_addr)->sin_addr;
                resolved = true;
            }
            if (found != nullptr)
                freeaddrinfo(found);
        }
        if (resolved) {
            address->sin_family = AF_INET;
            address->sin_port = htons(static_cast<uint16_t>(port));
            address->sin_addr = ip;
        }
    }
    const char *shown = host != nullptr ? host : "(null)";
    if (address->sin_port != 0)
        ut_socketTrace(1, "socket: resolved %s\n", shown);
    else
        ut_socketErrorTrace("socket: unresolved: %s\n", shown);
    return address;
}

UT_API int UT_SocketSend(int socket, const void *data, int length, int seconds)
{
    if (length == 0)
        return 0;
    if (socket < 0) {
        ut_socketErrorTrace("socket: invalid socket: %d\n", socket);
        return -1;
    }
    if (length < 0 || data == nullptr)
        return -1;
    const char *next = static_cast<const char *>(data);
    int left = length;
    // The time-out covers the whole send. Each send takes what the socket's
    // buffer has room for without blocking; only when it has none does the
    // rest wait in poll, for the time that is left: a peer that stops reading
    // cannot hold the caller beyond it, and a send that fits costs one call.
    const long long deadline = deadlineAfter(seconds);
    while (left > 0) {
        ssize_t sent;
        do {
            sent = send(socket, next, static_cast<size_t>(left), MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (sent < 0 && errno == EINTR);
        if (sent < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                ut_socketErrorTrace("socket: socket error on send\n");
                return -1;
            }
            const WaitResult room = waitUntil(socket, POLLOUT, deadline);
            if (room == WAIT_TIMED_OUT) {
                ut_socketTrace(1, "socket: write timed out after %ds\n", seconds);
                return -1;
            }
            if (room == WAIT_FAILED) {
                ut_socketErrorTrace("socket: socket error on write select\n");
                return -1;
            }
            continue;
        }
        // What left, as it left.
        if (ut_socketHexTraceOn())
            ut_socketHexTrace('>', next, static_cast<size_t>(sent));
        next += sent;
        left -= static_cast<int>(sent);
    }
    return length;
}

UT_API int UT_SocketReceive(int socket, void *buffer, int size, int seconds)
{
    if (socket < 0) {
        ut_socketErrorTrace("socket: invalid socket: %d\n", socket);
        return -1;
    }
    if (size < 0 || (buffer == nullptr && size > 0))
        return -1;
    const long long deadline = deadlineAfter(seconds);
    for (;;) {
        switch (waitUntil(socket, POLLIN, deadline)) {
        case WAIT_READY: break;
        case WAIT_TIMED_OUT:
            ut_socketTrace(1, "socket: read timed out after %ds\n", seconds);
            return -2;
        case WAIT_FAILED: ut_socketErrorTrace("socket: socket error on read select\n"); return -1;
        }
        ssize_t received;
        do {
            received = recv(socket, buffer, static_cast<size_t>(size), 0);
        } while (received < 0 && errno == EINTR);
        if (received < 0) {
            // Readable but nothing there after all (another reader took it):
            // wait again.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            ut_socketErrorTrace("socket: socket error on receive\n");
            return -1;
        }
        if (received > 0 && ut_socketHexTraceOn())
            ut_socketHexTrace('<', buffer, static_cast<size_t>(received));
        return static_cast<int>(received);
    }
}

UT_API int UT_SocketClose(int socket)
{
    // On Linux a close interrupted by a signal has released the descriptor all
    // the same; trying again could close one that another thread just got.
    if (close(socket) == 0 || errno == EINTR) {
        ut_socketTrace(1, "socket: close ok\n");
        return 1;
    }
    ut_socketErrorTrace("socket: close failed\n");
    return 0;
}

int ut_socketConnect(int socket, const struct sockaddr_in *address)
{
    if (connect(socket, reinterpret_cast<const struct sockaddr *>(address), sizeof *address) == 0)
        return 1;
    if (errno != EINTR)
        return 0;
    // An interrupted connect goes on in the background; calling connect again
    // would only report that. Wait for it to finish and read its outcome.
    for (;;) {
        struct pollfd entry;
        entry.fd = socket;
        entry.events = POLLOUT;
        entry.revents = 0;
        const int count = poll(&entry, 1, -1);
        if (count > 0)
            break;
        if (count < 0 && errno != EINTR)
            return 0;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return 0;
    return error == 0;
}
